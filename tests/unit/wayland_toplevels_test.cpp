// The toplevel table fed with foreign-toplevel event sequences as a compositor sends them:
// properties take effect at done, the foreground is the activated toplevel, and the order is
// most recently activated first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toplevels.h"

using namespace plat::wayland;

namespace {

constexpr std::uint32_t kActivated = 2, kFullscreen = 3;

// A toplevel announced as a compositor does right after binding: title, app_id, state, done.
ToplevelId announce(ToplevelTable& t, const std::string& title, const std::string& appId,
                    std::vector<std::uint32_t> states = {}) {
    ToplevelId id = onToplevelCreated(t);
    onTitle(t, id, title);
    onAppId(t, id, appId);
    onState(t, id, states.data(), states.size());
    onDone(t, id);
    return id;
}

void setStates(ToplevelTable& t, ToplevelId id, std::vector<std::uint32_t> states) {
    onState(t, id, states.data(), states.size());
    onDone(t, id);
}

}  // namespace

TEST(WaylandToplevels, PropertiesTakeEffectAtDoneAndPersistAcrossPartialUpdates) {
    ToplevelTable t;
    ToplevelId id = onToplevelCreated(t);
    onTitle(t, id, "Notes");
    onAppId(t, id, "org.example.notes");
    EXPECT_EQ(findToplevel(t, id), nullptr) << "no done yet";
    EXPECT_TRUE(toplevelsInOrder(t).empty());
    onDone(t, id);
    ASSERT_NE(findToplevel(t, id), nullptr);
    EXPECT_EQ(findToplevel(t, id)->current.title, "Notes");

    // A later change sends only what changed; the rest stays.
    onTitle(t, id, "Notes - draft");
    EXPECT_EQ(findToplevel(t, id)->current.title, "Notes") << "pending until done";
    onDone(t, id);
    EXPECT_EQ(findToplevel(t, id)->current.title, "Notes - draft");
    EXPECT_EQ(findToplevel(t, id)->current.appId, "org.example.notes");
}

TEST(WaylandToplevels, ForegroundFollowsActivation) {
    ToplevelTable t;
    EXPECT_EQ(foregroundToplevel(t), 0u);
    ToplevelId a = announce(t, "A", "a", {kActivated});
    ToplevelId b = announce(t, "B", "b");
    EXPECT_EQ(foregroundToplevel(t), a);

    // Focus moves: the compositor deactivates one and activates the other, in either order.
    setStates(t, b, {kActivated});
    setStates(t, a, {});
    EXPECT_EQ(foregroundToplevel(t), b);
    setStates(t, a, {kActivated, kFullscreen});
    EXPECT_EQ(foregroundToplevel(t), a) << "both activated for a moment: the newer wins";
    EXPECT_TRUE(findToplevel(t, a)->current.fullscreen);
    setStates(t, b, {});
    EXPECT_EQ(foregroundToplevel(t), a);

    // Nothing focused (the last window closed, an empty workspace).
    onClosed(t, a);
    EXPECT_EQ(foregroundToplevel(t), 0u);
    EXPECT_EQ(findToplevel(t, a), nullptr);
}

TEST(WaylandToplevels, OrderIsMostRecentlyActivatedFirst) {
    ToplevelTable t;
    ToplevelId a = announce(t, "A", "a", {kActivated});
    ToplevelId b = announce(t, "B", "b");
    ToplevelId c = announce(t, "C", "c");
    EXPECT_EQ(toplevelsInOrder(t), (std::vector<ToplevelId>{a, c, b}))
        << "never activated: newest first, after the activated";

    setStates(t, a, {});
    setStates(t, b, {kActivated});
    setStates(t, b, {});
    setStates(t, c, {kActivated});
    EXPECT_EQ(toplevelsInOrder(t), (std::vector<ToplevelId>{c, b, a}));

    // A title change of the focused window repeats its state; that is no new activation.
    setStates(t, a, {kActivated});
    onTitle(t, c, "C2");
    onState(t, c, std::vector<std::uint32_t>{kActivated}.data(), 1);
    onDone(t, c);
    EXPECT_EQ(toplevelsInOrder(t).front(), a);
}

TEST(WaylandToplevels, OddInputIsHarmless) {
    ToplevelTable t;
    ToplevelId a = announce(t, std::string(10000, 'x'), std::string(10000, 'y'), {kActivated});
    EXPECT_EQ(findToplevel(t, a)->current.title.size(), 10000u);

    // Unknown state values are ignored; events for unknown or closed toplevels change nothing.
    setStates(t, a, {kActivated, 77, 0xFFFFFFFFu});
    EXPECT_EQ(foregroundToplevel(t), a);
    onTitle(t, 999, "ghost");
    onDone(t, 999);
    onClosed(t, 999);
    onClosed(t, a);
    onTitle(t, a, "late");
    onDone(t, a);
    EXPECT_TRUE(toplevelsInOrder(t).empty());

    // Ids are never reused, so a stale one names nothing.
    ToplevelId b = announce(t, "B", "b");
    EXPECT_NE(b, a);
    EXPECT_NE(b, 0u);

    clearToplevels(t);
    EXPECT_EQ(findToplevel(t, b), nullptr);
}

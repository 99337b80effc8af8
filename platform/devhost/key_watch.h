// Watched keys (key_watch.cpp): the key state a connection that reads messages is told as it
// changes ("KEY <vk> DOWN|UP"), instead of asking for it.
#pragma once
#include <cstdint>

namespace devhost {

struct Host;
struct Client;

// KEYWATCH: starts (or renews) the watch and gives the key's state now. False where the host
// cannot tell changes: the connection reads no messages, or the X server sends no raw key
// events.
bool watchKey(Host& host, Client& client, std::uint32_t vk, bool& down);
// Writes what changed since it was last told; called before a hot key goes out and at the end
// of each turn of the loop.
void tellWatchedKeys(Host& host);
// The keys' codes follow a keymap change.
void keymapChangedForWatches(Host& host);

}  // namespace devhost

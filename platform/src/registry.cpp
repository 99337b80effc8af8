// The registry on SQLite: one database, registry.db in the device root, shared by every
// process of the device. Keys form a tree (keys.parent); the two roots are top-level keys.
// Names keep their spelling in `name` and are compared through `folded`, the platform's case
// folding, so "Software" and "SOFTWARE" are one key everywhere.
//
// One connection per process, opened on first use (and again when the device root changes),
// in WAL mode with a busy timeout so that concurrent writers wait instead of failing. Every
// statement is prepared once and bound with parameters. A database that cannot be opened or
// read (missing folder, corrupt file) makes the calls fail; it never brings a program down.
#include "plat/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "plat/paths.h"
#include "plat/text.h"

namespace plat {
namespace {

// Runs at every open, so each statement must leave an existing database as it is. Parent 0 marks
// the two roots, and no row gets id 0, so the helpers below can return 0 for "no key".
// UNIQUE(parent, folded) keeps two spellings of one name from becoming two keys. No foreign key
// ties vals.key to keys.id, so code that deletes keys must delete their values itself.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " folded TEXT NOT NULL,"
    " UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " folded TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, folded));"
    "INSERT OR IGNORE INTO keys(parent, name, folded) VALUES"
    " (0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
    " (0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');";

// The open database and what belongs to it. The path and the process id are kept so that
// connection() can tell when the handle no longer fits.
struct Connection {
    sqlite3* db = nullptr;
    std::string path;
    pid_t owner = 0;
    // Keyed by the address of the SQL text, not by its characters: pass string literals, which
    // stay at one address unchanged.
    std::map<const char*, sqlite3_stmt*> statements;
};

// Guards gConn and its statements. The functions that use the database directly take it and the
// helpers expect it held. It is not recursive, so a function that holds it must not call another
// that locks, such as regQueryValue.
std::mutex gLock;
Connection gConn;

void closeConnection() {
    // A connection inherited through fork belongs to the parent; the child leaves it alone.
    if (gConn.db && gConn.owner == getpid()) {
        // Statements go before their connection, since sqlite3_close_v2 keeps a database open
        // until its last statement is finalized.
        for (auto& [sql, stmt] : gConn.statements) sqlite3_finalize(stmt);
        sqlite3_close_v2(gConn.db);
    }
    // In a forked child this only forgets the pointers, so the next call opens a connection of its
    // own.
    gConn = Connection{};
}

// Creates registry.db readable and writable by its user only; SQLite gives its -wal and -shm
// files the same mode.
bool prepareFile(const std::string& root, const std::string& path) {
    std::error_code ec;
    // The error code is not looked at: if the folder is still missing, the open below fails and
    // reports it.
    std::filesystem::create_directories(root, ec);  // the registry's home, like the handheld's
    // The file is made here because SQLite would create it with its own, wider default mode. 0600
    // counts only on creation; an existing file keeps its mode. Call this with no connection open
    // to the path: closing any descriptor of a file drops the POSIX locks the process holds on it,
    // SQLite's included.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The process's connection, opened when needed; null when the registry is unusable.
sqlite3* connection() {
    std::string root = deviceRoot();
    std::string path = root + "/registry.db";
    // Reused only for the same path and the same process: SQLite connections must not be carried
    // across fork.
    if (gConn.db && gConn.path == path && gConn.owner == getpid()) return gConn.db;
    closeConnection();
    if (!prepareFile(root, path)) return nullptr;
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so gLock alone keeps two threads
    // from using it at once.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close_v2(db);
        return nullptr;
    }
    // In milliseconds. Set before the statements below, which may also have to wait for another
    // process.
    sqlite3_busy_timeout(db, 5000);
    // With WAL, synchronous=NORMAL may lose the latest commits at a power cut but does not corrupt
    // the database.
    bool ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    // Stored only once everything has succeeded, so a failed attempt leaves gConn empty and the
    // next call tries again.
    gConn.db = db;
    gConn.path = path;
    gConn.owner = getpid();
    return db;
}

// A cached prepared statement, reset and cleared when the holder goes away.
struct Stmt {
    sqlite3_stmt* s = nullptr;
    explicit Stmt(const char* sql) {
        sqlite3* db = connection();
        // s stays null here and when preparing fails, so test the holder before binding or
        // stepping.
        if (!db) return;
        auto it = gConn.statements.find(sql);
        if (it != gConn.statements.end()) {
            s = it->second;
        } else if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) ==
                   SQLITE_OK) {
            gConn.statements[sql] = s;
        } else {
            s = nullptr;
        }
    }
    ~Stmt() {
        if (s) {
            // The reset also ends the read that a statement stopped at a row keeps open; clearing
            // the bindings frees the copied text and blobs.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    explicit operator bool() const { return s != nullptr; }
    void bind(int i, std::int64_t v) { sqlite3_bind_int64(s, i, v); }
    void bind(int i, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as folded(name)
        // may be passed.
        sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int i, const void* data, std::uint32_t size) {
        // A zero-length blob, not NULL: the column is NOT NULL.
        sqlite3_bind_blob(s, i, size ? data : "", static_cast<int>(size), SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(s); }
};

bool exec(const char* sql) {
    sqlite3* db = connection();
    return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// BEGIN IMMEDIATE ... COMMIT; rolled back unless committed.
struct Transaction {
    bool open = false;
    // IMMEDIATE takes the write lock at the start, so no other process can change the tree between
    // looking a key up and adding or deleting it.
    Transaction() { open = exec("BEGIN IMMEDIATE;"); }
    bool commit() {
        if (!open) return false;
        // A failed COMMIT leaves open true, and the destructor then rolls back.
        open = !exec("COMMIT;");
        return !open;
    }
    ~Transaction() {
        if (open) exec("ROLLBACK;");
    }
};

std::string folded(std::u16string_view name) { return toUtf8(toLower(name)); }

// The names here must match the folded ones that kSchema inserts. Gives 0 when the database cannot
// be used.
std::int64_t rootId(RegRoot root) {
    Stmt q("SELECT id FROM keys WHERE parent = 0 AND folded = ?1");
    if (!q) return 0;
    q.bind(1, std::string(root == RegRoot::currentUser ? "hkey_current_user" : "hkey_local_machine"));
    return q.step() == SQLITE_ROW ? sqlite3_column_int64(q.s, 0) : 0;
}

// Components of "A\B\C"; empty components (doubled or outer backslashes) are ignored.
std::vector<std::u16string_view> splitKey(std::u16string_view subKey) {
    std::vector<std::u16string_view> parts;
    std::size_t start = 0;
    while (start <= subKey.size()) {
        std::size_t end = subKey.find(u'\\', start);
        if (end == std::u16string_view::npos) end = subKey.size();
        if (end > start) parts.push_back(subKey.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::int64_t childId(std::int64_t parent, std::u16string_view name) {
    Stmt q("SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
    if (!q) return 0;
    q.bind(1, parent);
    q.bind(2, folded(name));
    return q.step() == SQLITE_ROW ? sqlite3_column_int64(q.s, 0) : 0;
}

// Gives 0 on failure, including a name already present under parent, which the UNIQUE rule
// refuses.
std::int64_t addChild(std::int64_t parent, std::u16string_view name) {
    Stmt q("INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
    if (!q) return 0;
    q.bind(1, parent);
    q.bind(2, toUtf8(name));
    q.bind(3, folded(name));
    // The last row id belongs to the connection; gLock keeps another thread's insert from coming
    // between.
    return q.step() == SQLITE_DONE ? sqlite3_last_insert_rowid(gConn.db) : 0;
}

// Walks down from the root one component at a time and stops with 0 at the first missing one.
std::int64_t findKey(RegRoot root, std::u16string_view subKey) {
    std::int64_t id = rootId(root);
    for (auto part : splitKey(subKey)) {
        if (!id) break;
        id = childId(id, part);
    }
    return id;
}

// A RegKey holds an id, not a lock on the row, so its key may have been deleted since it was
// opened. The enumerations ask this to tell a deleted key, which fails, from an empty one.
bool keyExists(std::int64_t id) {
    Stmt q("SELECT 1 FROM keys WHERE id = ?1");
    if (!q) return false;
    q.bind(1, id);
    return q.step() == SQLITE_ROW;
}

}  // namespace

// Opens the key, adding whichever components are missing. All are added or none: a failure part
// way returns before the commit and the transaction rolls back. key is set only after the commit,
// so it never names a row that was undone.
bool regCreateKey(RegRoot root, std::u16string_view subKey, RegKey& key) {
    std::lock_guard guard(gLock);
    key = {};
    Transaction tx;
    if (!tx.open) return false;
    std::int64_t id = rootId(root);
    for (auto part : splitKey(subKey)) {
        if (!id) return false;
        std::int64_t child = childId(id, part);
        id = child ? child : addChild(id, part);
    }
    if (!id || !tx.commit()) return false;
    key.id = id;
    return true;
}

bool regOpenKey(RegRoot root, std::u16string_view subKey, RegKey& key) {
    std::lock_guard guard(gLock);
    key.id = findKey(root, subKey);
    return isValid(key);
}

void regCloseKey(RegKey& key) { key = {}; }

// With data null it reports only type and size. With data, *size is the room on entry and the
// stored length on return: a 10-byte value asked for with room for 4 gives false and sets *size to
// 10. A missing value gives false and leaves *size alone.
bool regQueryValue(RegKey key, std::u16string_view name, RegType* type, void* data,
                   std::uint32_t* size) {
    if (!isValid(key) || (data && !size)) return false;
    std::lock_guard guard(gLock);
    Stmt q("SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
    if (!q) return false;
    q.bind(1, key.id);
    q.bind(2, folded(name));
    if (q.step() != SQLITE_ROW) return false;
    auto stored = static_cast<std::uint32_t>(sqlite3_column_bytes(q.s, 1));
    const void* bytes = sqlite3_column_blob(q.s, 1);
    if (data && stored > *size) {
        *size = stored;  // too large: not taken, the caller learns the size it needs
        return false;
    }
    // Copied while q is alive, since the blob pointer ends with the statement's reset.
    if (data && stored) std::memcpy(data, bytes, stored);
    if (size) *size = stored;
    if (type) *type = static_cast<RegType>(sqlite3_column_int64(q.s, 0));
    return true;
}

bool regSetValue(RegKey key, std::u16string_view name, RegType type, const void* data,
                 std::uint32_t size) {
    if (!isValid(key) || (!data && size)) return false;
    // Other types are refused, and a dword must be exactly 4 bytes.
    if (type != RegType::sz && type != RegType::binary && type != RegType::dword) return false;
    if (type == RegType::dword && size != 4) return false;
    std::lock_guard guard(gLock);
    // One statement: the value is written only while its key still exists.
    Stmt q("INSERT INTO vals(key, name, folded, type, data)"
           " SELECT ?1, ?2, ?3, ?4, ?5 WHERE EXISTS(SELECT 1 FROM keys WHERE id = ?1)"
           " ON CONFLICT(key, folded) DO UPDATE SET"
           " name = excluded.name, type = excluded.type, data = excluded.data");
    if (!q) return false;
    q.bind(1, key.id);
    q.bind(2, toUtf8(name));
    q.bind(3, folded(name));
    q.bind(4, static_cast<std::int64_t>(type));
    q.bindBlob(5, data, size);
    // Inserting and replacing both count as one change; zero means the key is gone.
    return q.step() == SQLITE_DONE && sqlite3_changes(gConn.db) == 1;
}

bool regDeleteValue(RegKey key, std::u16string_view name) {
    if (!isValid(key)) return false;
    std::lock_guard guard(gLock);
    Stmt q("DELETE FROM vals WHERE key = ?1 AND folded = ?2");
    if (!q) return false;
    q.bind(1, key.id);
    q.bind(2, folded(name));
    // Deleting a value that does not exist gives false.
    return q.step() == SQLITE_DONE && sqlite3_changes(gConn.db) > 0;
}

bool regDeleteKey(RegRoot root, std::u16string_view subKey) {
    if (splitKey(subKey).empty()) return false;  // the roots stay
    std::lock_guard guard(gLock);
    Transaction tx;
    if (!tx.open) return false;
    std::int64_t id = findKey(root, subKey);
    if (!id) return false;
    {
        // Values go first: the tree is found by walking keys, so once those rows were gone the
        // values of the subkeys could no longer be reached. UNION ALL starts from the key itself
        // and adds its children level by level.
        Stmt values("WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
                    " SELECT k.id FROM keys k JOIN tree ON k.parent = tree.id)"
                    " DELETE FROM vals WHERE key IN tree");
        if (!values) return false;
        values.bind(1, id);
        if (values.step() != SQLITE_DONE) return false;
    }
    {
        Stmt keys("WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
                  " SELECT k.id FROM keys k JOIN tree ON k.parent = tree.id)"
                  " DELETE FROM keys WHERE id IN tree");
        if (!keys) return false;
        keys.bind(1, id);
        if (keys.step() != SQLITE_DONE) return false;
    }
    return tx.commit();
}

bool regEnumValues(RegKey key, std::vector<RegValue>& values) {
    values.clear();
    if (!isValid(key)) return false;
    std::lock_guard guard(gLock);
    if (!keyExists(key.id)) return false;
    // Order of insertion. Replacing a value updates its row and keeps its place.
    Stmt q("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid");
    if (!q) return false;
    q.bind(1, key.id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        RegValue v;
        auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
        v.name = fromUtf8(name ? name : "");
        v.type = static_cast<RegType>(sqlite3_column_int64(q.s, 1));
        auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(q.s, 2));
        // SQLite gives a null pointer for an empty blob; with length 0 the range is then empty.
        v.data.assign(bytes, bytes + sqlite3_column_bytes(q.s, 2));
        values.push_back(std::move(v));
    }
    // An error part way gives false, with the rows read so far left in values.
    return rc == SQLITE_DONE;
}

bool regEnumSubKeys(RegKey key, std::vector<std::u16string>& names) {
    names.clear();
    if (!isValid(key)) return false;
    std::lock_guard guard(gLock);
    if (!keyExists(key.id)) return false;
    // Sorted by the folded name, so case does not affect the order, but returned as spelled.
    Stmt q("SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
    if (!q) return false;
    q.bind(1, key.id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
        names.push_back(fromUtf8(name ? name : ""));
    }
    return rc == SQLITE_DONE;
}

// A longer value does not fit the 4 bytes and fails in regQueryValue; a shorter one or another
// type is refused here. value changes only on success.
bool regGetDword(RegKey key, std::u16string_view name, std::uint32_t& value) {
    std::uint8_t bytes[4];
    std::uint32_t size = sizeof bytes;
    RegType type = RegType::none;
    if (!regQueryValue(key, name, &type, bytes, &size) || type != RegType::dword || size != 4)
        return false;
    value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    return true;
}

bool regSetDword(RegKey key, std::u16string_view name, std::uint32_t value) {
    // Lowest byte first, whatever the machine's byte order: 0x12345678 is stored as 78 56 34 12.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 24)};
    return regSetValue(key, name, RegType::dword, bytes, sizeof bytes);
}

namespace {

// A value longer than maxBytes fails rather than being cut, and the limit counts the stored
// terminator too. text is replaced only on success.
bool readText(RegKey key, std::u16string_view name, std::u16string& text, std::uint32_t maxBytes,
              bool stringsOnly) {
    std::vector<std::uint8_t> bytes(maxBytes);
    std::uint32_t size = maxBytes;
    RegType type = RegType::none;
    if (!regQueryValue(key, name, &type, bytes.data(), &size)) return false;
    if (stringsOnly && type != RegType::sz) return false;
    // UTF-16LE up to the terminator (or the end, for a value stored without one).
    std::u16string out;
    // Needs two whole bytes for each unit, so an odd last byte is ignored: of 5 bytes, the first 4
    // are read.
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        auto c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (c == 0) break;
        out += c;
    }
    text = std::move(out);
    return true;
}

}  // namespace

bool regGetString(RegKey key, std::u16string_view name, std::u16string& text,
                  std::uint32_t maxBytes) {
    return readText(key, name, text, maxBytes, true);
}

// Does not check the type, and converts nothing: a dword of 65 is stored as 41 00 00 00 and reads
// as "A", not "65".
bool regGetAnyAsString(RegKey key, std::u16string_view name, std::u16string& text,
                       std::uint32_t maxBytes) {
    return readText(key, name, text, maxBytes, false);
}

// Stores UTF-16LE with a terminator, which counts in the size: "AB" becomes 41 00 42 00 00 00, 6
// bytes, and an empty text 2.
bool regSetString(RegKey key, std::u16string_view name, std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return regSetValue(key, name, RegType::sz, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace plat

// Writes COUNT registry values "p<INDEX>_<i>" = INDEX * 100000 + i into the product key, as
// one of several processes writing at the same time. Exit 0 when every write succeeded.
//
//   kwregwriter INDEX COUNT
#include <cstdint>
#include <cstdlib>
#include <string>

#include "plat/registry.h"
#include "plat/text.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int index = std::atoi(argv[1]);
    int count = std::atoi(argv[2]);
    plat::RegKey key;
    if (!plat::regCreateKey(plat::RegRoot::currentUser, u"Software\\quillWorx\\keyWarden", key))
        return 1;
    for (int i = 0; i < count; ++i) {
        std::string name = "p" + std::to_string(index) + "_" + std::to_string(i);
        if (!plat::regSetDword(key, plat::fromUtf8(name),
                               static_cast<std::uint32_t>(index * 100000 + i)))
            return 1;
    }
    plat::regCloseKey(key);
    return 0;
}

// One file run of libTessarin.so as its callers make it, as a process of its own: the
// library is loaded at run time from the path given and the export called by name, so the
// run pays for loading the library as every caller does.
//   library_run_tool <libTessarin.so> encrypt|decrypt <source> <dest> <algorithm> <password>
//   library_run_tool <libTessarin.so> rekey <file> <algorithm> <old password> <new password>
// Exits with 0 when the export reported success (else its error text is on stderr).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessarin/tessarin.h"

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 2;
    }
    const std::string op = argv[2];
    bool ok = false;
    if (op == "encrypt" || op == "decrypt") {
        auto run = reinterpret_cast<decltype(&EncryptFile)>(
            ::dlsym(library, op == "encrypt" ? "EncryptFile" : "DecryptFile"));
        ok = run && run(argv[3], argv[4], static_cast<uint16_t>(std::atoi(argv[5])), argv[6]);
    } else if (op == "rekey") {
        auto run = reinterpret_cast<decltype(&ChangePassword)>(::dlsym(library, "ChangePassword"));
        ok = run && run(argv[3], static_cast<uint16_t>(std::atoi(argv[4])), argv[5], argv[6]);
    } else {
        return 2;
    }
    if (!ok) {
        if (auto show = reinterpret_cast<decltype(&ShowLastError)>(::dlsym(library, "ShowLastError"))) show();
    }
    return ok ? 0 : 1;
}

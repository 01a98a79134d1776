// SPDX-License-Identifier: LGPL-2.1-or-later
// Random and mutated names through the conversions, canonicalisation, the
// catalogue read and open-for-update (which never creates anything). Only
// invariants that hold for every input are checked; the sanitizer build
// catches overflows. The seed is fixed, so a failure repeats.
#include "platform/os.h"
#include "platform/unixlib.h"

#include "tests/platform/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>

using namespace platform_test;

namespace {

// Each round glues pieces and random bytes into a name and passes it through every conversion and
// file call in turn, checking what must hold whether or not the call succeeds. All random choices,
// buffer sizes included, come from one generator, so an extra draw anywhere changes the names that
// follow. Two counters show that enough names got as far as the deeper checks.
const char* const kPieces[] = {
    "$",
    ".",
    "/",
    "^",
    "@",
    "<",
    ">",
    "<PwmFuzz$Dir>",
    "<PwmFuzz$Unset>",
    "<PwmFuzz$Unix>",
    "..",
    "./",
    "../",
    "//",
    "!App",
    ",faf",
    ",xyz",
    "/html",
    "sub",
    "file",
    " ",
    "\xFF",
    "<>",
};

std::string mutate(std::mt19937& random)
{
    std::string s;
    int pieces = static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; ++i) {
        // About one item in four is a raw byte from 1 to 255. Zero is left out because it would
        // cut the name short at c_str().
        if (random() % 4 == 0)
            s += static_cast<char>(1 + random() % 255);
        else
            s += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    }
    return s;
}

TEST(PlatformFuzz, NamesNeverOverflowAndRoundTripsHold)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "sub/!App");
    writeFile(dir / "sub/file", "x");
    ScopedEnv fuzzDir("PwmFuzz$Dir", native(dir.path()));
    ScopedEnv unixDir("PwmFuzz$Unix", dir / "sub");
    ScopedEnv unset("PwmFuzz$Unset", std::nullopt);
    // Relative names now resolve inside the temporary directory, so a stray file would show in the
    // count at the end.
    ScopedCwd cwd(dir.path());
    std::mt19937 random(20261222);
    int roundTrips = 0, canonicalised = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string name = mutate(random);
        SCOPED_TRACE(i);
        // Sizes run from 1 to 64, so many results can't fit. The heap block has exactly that size,
        // which lets a sanitizer see a write one byte too far.
        size_t size = 1 + random() % 64;
        auto buffer = std::make_unique<char[]>(size);
        if (const char* r = __riscosify(name.c_str(), 0, 0, buffer.get(), size, nullptr)) {
            ASSERT_LT(strlen(r), size);
        }
        if (const char* r = __unixify(name.c_str(), 0, buffer.get(), size, -1)) {
            ASSERT_LT(strlen(r), size);
        }

        // An absolute Unix name that converts comes back in normal form.
        std::string unix = "/" + name;
        char native[1024], back[1024];
        if (__riscosify(unix.c_str(), 0, 0, native, sizeof native, nullptr)
            && __unixify(native, 0, back, sizeof back, -1)) {
            // Only slashes are normalised: "//sub//" becomes "/sub/" and then "/sub", while a lone
            // "/" stays. Components "." and ".." are kept, since the conversions translate them
            // without resolving them.
            std::string normal;
            for (char c : unix)
                if (c != '/' || normal.empty() || normal.back() != '/')
                    normal += c;
            if (normal.size() > 1 && normal.back() == '/')
                normal.pop_back();
            ASSERT_EQ(back, normal);
            ++roundTrips;
        }

        int spare = 0;
        if (!xosfscontrol_canonicalise_path(name.c_str(), nullptr, nullptr, nullptr, 0, &spare)) {
            ASSERT_LT(spare, 0);
            // The call without a buffer leaves the shortfall in spare as a negative number. With
            // -5 the second call gets 1 + 5 = 6 bytes, the extra one for the terminator.
            std::string canonical(1 - spare, 'X');
            ASSERT_EQ(xosfscontrol_canonicalise_path(
                          name.c_str(), canonical.data(), nullptr, nullptr, 1 - spare, &spare),
                nullptr);
            ASSERT_EQ(canonical[0], '$');
            ++canonicalised;
        }
        // The call's own error is ignored, but type must be set to 0, 1 or 2 even then; the -1
        // shows up a call that leaves it alone.
        int type = -1;
        unsigned int fileType = 0;
        xosfile_read_stamped_no_path(
            name.c_str(), &type, nullptr, nullptr, nullptr, nullptr, &fileType);
        ASSERT_GE(type, 0);
        ASSERT_LE(type, 2);
        os_fw h = 0;
        if (!xosfind_openupw(8, name.c_str(), nullptr, &h) && h) {
            // Without this close, the names that do open would fill the handle table over 20000
            // rounds.
            ASSERT_EQ(xosfind_closew(h), nullptr);
        }
    }
    // The mutations reach the interesting paths often enough.
    EXPECT_GT(roundTrips, 2000) << roundTrips;
    EXPECT_GT(canonicalised, 2000) << canonicalised;
    // Nothing was made by any of it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                  std::filesystem::directory_iterator()),
        1);
}

} // namespace

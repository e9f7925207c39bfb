// Opening shared libraries by name and looking their symbols up, with the dynamic loader's
// own text of what went wrong.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <unistd.h>

using kestrova::platform::SharedLibrary;

TEST(SharedLibrary, ALibraryThatIsNotThereSaysSoByName)
{
    SharedLibrary missing("libkestrova-not-there.so.1");
    EXPECT_FALSE(missing.is_open());
    EXPECT_NE(missing.error().find("libkestrova-not-there.so.1"), std::string::npos) << missing.error();
    EXPECT_NE(missing.error().find("cannot open shared object file"), std::string::npos) << missing.error();
    EXPECT_EQ(missing.symbol("getpid"), nullptr);
    EXPECT_NE(missing.error().find("libkestrova-not-there.so.1"), std::string::npos) << missing.error();
}

TEST(SharedLibrary, FindsAFunctionOfALoadedLibraryAndNamesTheOneItLacks)
{
    SharedLibrary libc("libc.so.6");
    ASSERT_TRUE(libc.is_open()) << libc.error();
    EXPECT_EQ(libc.error(), "");
    auto pid = reinterpret_cast<decltype(&::getpid)>(libc.symbol("getpid"));
    ASSERT_NE(pid, nullptr) << libc.error();
    EXPECT_EQ(pid(), ::getpid());

    EXPECT_EQ(libc.symbol("kestrova_no_such_function"), nullptr);
    EXPECT_NE(libc.error().find("undefined symbol: kestrova_no_such_function"), std::string::npos) << libc.error();
    // A lookup after a failed one finds what is there.
    EXPECT_NE(libc.symbol("getpid"), nullptr);
}

// The registry as an INI file: keys are sections, values name=value lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frame/platform.h"
#include "support/files.h"
#include "support/posix_fds.h"
#include "support/posix_process.h"

namespace nvx {
namespace {

constexpr const char* kKey = "Software\\Kestrova\\Lumenfleet";

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        file_ = dir_.File("registry.ini");
        const char* old = getenv("NVX_REGISTRY_FILE");
        had_old_ = old != nullptr;
        if (old) old_ = old;
        setenv("NVX_REGISTRY_FILE", file_.c_str(), 1);
    }
    void TearDown() override {
        if (had_old_) {
            setenv("NVX_REGISTRY_FILE", old_.c_str(), 1);
        } else {
            unsetenv("NVX_REGISTRY_FILE");
        }
    }
    // Reads one value of kKey from a file holding text: the result and the text read.
    std::pair<int, std::string> Read(const std::string& text, const char* name, size_t size = 128) {
        EXPECT_TRUE(test::WriteTextFile(file_, text));
        os::KeyAccess access;
        os::RegistryKey* key = os::OpenMachineKey(kKey, &access);
        if (!key) return {-2, ""};
        std::string buf(size, '\x7f');
        const int rc = os::ReadStringValue(key, name, buf.data(), size);
        os::CloseKey(key);
        return {rc, rc == 0 ? std::string(buf.c_str()) : ""};
    }
    os::RegistryKey* OpenFull() {
        os::KeyAccess access = os::KeyAccess::kReadOnly;
        os::RegistryKey* key = os::OpenMachineKey(kKey, &access);
        EXPECT_NE(key, nullptr);
        EXPECT_EQ(access, os::KeyAccess::kFull);
        return key;
    }

    test::TempDir dir_;
    std::string file_;
    bool had_old_ = false;
    std::string old_;
};

TEST_F(RegistryTest, ReadsValuesAsTheRegistryWould) {
    const struct {
        const char* text;
        const char* name;
        int rc;
        const char* value;
    } cases[] = {
        // Key and value names match without regard to case.
        {"[software\\KESTROVA\\lumenfleet]\ndnslookup=Off\n", "DNSLookup", 0, "Off"},
        // Blanks around names, values and the header are dropped.
        {"  [ Software\\Kestrova\\Lumenfleet ]  \n \t DNSLookup \t=  Disable  \n", "DNSLookup", 0,
         "Disable"},
        // A carriage return ending the line is not part of the value.
        {"[Software\\Kestrova\\Lumenfleet]\r\nDNSLookup=0\r\nArpRouteExecution=1\r\n", "DNSLookup",
         0, "0"},
        // The last line may lack its line end.
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookup=False", "DNSLookup", 0, "False"},
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookup=", "DNSLookup", 0, ""},
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookup=   \n", "DNSLookup", 0, ""},
        // Only the first '=' separates; the value keeps inner blanks.
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookup=a = b\n", "DNSLookup", 0, "a = b"},
        // The first of two lines with the name counts.
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookup=one\nDNSLookup=two\n", "DNSLookup", 0, "one"},
        // Values of other sections, comments and lines without '=' are not values.
        {"[Other]\nDNSLookup=Off\n[Software\\Kestrova\\Lumenfleet]\nA=1\n", "DNSLookup", -1, ""},
        {"[Software\\Kestrova\\Lumenfleet]\nA=1\n[Other]\nDNSLookup=Off\n", "DNSLookup", -1, ""},
        {"[Software\\Kestrova\\Lumenfleet]\n;DNSLookup=Off\n#DNSLookup=Off\n", "DNSLookup", -1, ""},
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookup\n", "DNSLookup", -1, ""},
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookupX=1\n", "DNSLookup", -1, ""},
        // No such key at all.
        {"[Software\\Kestrova]\nDNSLookup=Off\n", "DNSLookup", -2, ""},
        {"", "DNSLookup", -2, ""},
    };
    for (const auto& c : cases) {
        const auto [rc, value] = Read(c.text, c.name);
        EXPECT_EQ(rc, c.rc) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(RegistryTest, MissingFileIsNoKey) {
    os::KeyAccess access;
    EXPECT_EQ(os::OpenMachineKey(kKey, &access), nullptr);
}

TEST_F(RegistryTest, ValueLongerThanTheBufferIsCutAndNothingBeyondIsWritten) {
    const std::string value(300, 'v');
    ASSERT_TRUE(test::WriteTextFile(file_, "[Software\\Kestrova\\Lumenfleet]\nDNSLookup=" + value));
    os::KeyAccess access;
    os::RegistryKey* key = os::OpenMachineKey(kKey, &access);
    ASSERT_NE(key, nullptr);
    char buf[128 + 16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(os::ReadStringValue(key, "DNSLookup", buf, 128), 0);
    EXPECT_EQ(std::strlen(buf), 127u);
    for (size_t i = 128; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << i;
    EXPECT_EQ(os::ReadStringValue(key, "DNSLookup", buf, 1), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'v') << "size 1 writes the terminator only";
    os::CloseKey(key);
}

// Write-back replaces the file whole (a new file renamed over the old one) and
// keeps every other line, the mode and the owner.
TEST_F(RegistryTest, WriteKeepsTheRestOfTheFileItsModeAndOwner) {
    const std::string before =
        "; settings\n[Other]\nDNSLookup=keep\n\n[Software\\Kestrova\\Lumenfleet]\n"
        "  DnsLookup =  Off  \nX=1\n\n[Last]\nY=2\n";
    ASSERT_TRUE(test::WriteTextFile(file_, before));
    ASSERT_EQ(chmod(file_.c_str(), 0640), 0);
    if (test::IsRoot()) {
        ASSERT_EQ(chown(file_.c_str(), 65534, 65534), 0);
    }
    struct stat old_stat {};
    ASSERT_EQ(stat(file_.c_str(), &old_stat), 0);
    // Held open, the old file keeps its inode and shows whether it was written.
    const int old_fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old_fd, 0);

    const int descriptors = test::CountOpenDescriptors();
    os::RegistryKey* key = OpenFull();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(os::WriteStringValue(key, "DNSLookup", "Enable"), 0);
    EXPECT_EQ(os::WriteStringValue(key, "ArpRouteExecution", "Enable"), 0);
    os::CloseKey(key);
    EXPECT_EQ(test::CountOpenDescriptors(), descriptors);

    EXPECT_EQ(test::ReadTextFile(file_),
              "; settings\n[Other]\nDNSLookup=keep\n\n[Software\\Kestrova\\Lumenfleet]\n"
              "  DnsLookup =  Enable  \nX=1\nArpRouteExecution=Enable\n\n[Last]\nY=2\n");
    struct stat new_stat {};
    ASSERT_EQ(stat(file_.c_str(), &new_stat), 0);
    EXPECT_NE(new_stat.st_ino, old_stat.st_ino) << "replaced, not written in place";
    char old_text[256] = {};
    EXPECT_EQ(pread(old_fd, old_text, sizeof old_text - 1, 0), static_cast<ssize_t>(before.size()));
    EXPECT_EQ(before, old_text);
    close(old_fd);
    EXPECT_EQ(new_stat.st_mode & 07777, 0640u);
    EXPECT_EQ(new_stat.st_uid, old_stat.st_uid);
    EXPECT_EQ(new_stat.st_gid, old_stat.st_gid);
    int entries = 0;
    const std::string lock_name = "." + std::filesystem::path(file_).filename().string() + "-lock";
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
        entries += !e.is_directory() && e.path().filename() != lock_name;
    EXPECT_EQ(entries, 1) << "no temporary file left behind";
    // The lock file beside it: the file's owner, read and write for its writers alone
    // (the owner of a 0640 file), so that no mere reader can hold it.
    struct stat lock_stat {};
    ASSERT_EQ(stat((dir_.path() / lock_name).c_str(), &lock_stat), 0);
    EXPECT_EQ(lock_stat.st_mode & 07777, 0600u);
    EXPECT_EQ(lock_stat.st_uid, old_stat.st_uid);
}

TEST_F(RegistryTest, NewValueTakesTheFilesLineEnds) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"[Software\\Kestrova\\Lumenfleet]\r\nX=1\r\n",
         "[Software\\Kestrova\\Lumenfleet]\r\nX=1\r\nDNSLookup=Enable\r\n"},
        {"[Software\\Kestrova\\Lumenfleet]\nX=1",
         "[Software\\Kestrova\\Lumenfleet]\nX=1\nDNSLookup=Enable\n"},
        {"[Software\\Kestrova\\Lumenfleet]",
         "[Software\\Kestrova\\Lumenfleet]\nDNSLookup=Enable\n"},
        {"[Software\\Kestrova\\Lumenfleet]\nDNSLookup=\n",
         "[Software\\Kestrova\\Lumenfleet]\nDNSLookup=Enable\n"},
        // A last line cut off after its carriage return gets only its line feed, so
        // that X still reads as 1, not as 1 and a carriage return.
        {"[Software\\Kestrova\\Lumenfleet]\r\nX=1\r",
         "[Software\\Kestrova\\Lumenfleet]\r\nX=1\r\nDNSLookup=Enable\r\n"},
        {"[Software\\Kestrova\\Lumenfleet]\nX=1\r",
         "[Software\\Kestrova\\Lumenfleet]\nX=1\r\nDNSLookup=Enable\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(test::WriteTextFile(file_, c.before));
        os::RegistryKey* key = OpenFull();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(os::WriteStringValue(key, "DNSLookup", "Enable"), 0);
        os::CloseKey(key);
        EXPECT_EQ(test::ReadTextFile(file_), c.after);
    }
}

TEST_F(RegistryTest, RefusesTextThatWouldChangeTheFilesStructure) {
    const std::string before = "[Software\\Kestrova\\Lumenfleet]\nX=1\n";
    ASSERT_TRUE(test::WriteTextFile(file_, before));
    os::RegistryKey* key = OpenFull();
    ASSERT_NE(key, nullptr);
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"DNSLookup", "Off\n[Other]"},
        {"DNSLookup", "Off\rX"},
        {"A=B", "1"},
        {"[A]", "1"},
        {"", "1"},
        {" DNSLookup", "1"},
        {"DNSLookup", " padded "},
    };
    for (const auto& c : cases) EXPECT_EQ(os::WriteStringValue(key, c.name, c.value), -1) << c.name;
    os::CloseKey(key);
    EXPECT_EQ(test::ReadTextFile(file_), before);
}

TEST_F(RegistryTest, WritesThroughASymbolicLinkToItsTarget) {
    const std::string target = dir_.File("real.ini");
    ASSERT_TRUE(test::WriteTextFile(target, "[Software\\Kestrova\\Lumenfleet]\n"));
    std::filesystem::create_symlink(target, file_);
    os::RegistryKey* key = OpenFull();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(os::WriteStringValue(key, "DNSLookup", "Enable"), 0);
    os::CloseKey(key);
    EXPECT_TRUE(std::filesystem::is_symlink(file_));
    EXPECT_EQ(test::ReadTextFile(target), "[Software\\Kestrova\\Lumenfleet]\nDNSLookup=Enable\n");
}

// A file the process cannot write is still read, and nothing is written to it.
int CheckReadOnly() {
    os::KeyAccess access = os::KeyAccess::kFull;
    os::RegistryKey* key = os::OpenMachineKey(kKey, &access);
    if (!key) return 1;
    char buf[128];
    int rc = 0;
    if (access != os::KeyAccess::kReadOnly)
        rc = 2;
    else if (os::ReadStringValue(key, "DNSLookup", buf, sizeof buf) != 0 ||
             std::strcmp(buf, "Off") != 0)
        rc = 3;
    else if (os::WriteStringValue(key, "DNSLookup", "Enable") != -1)
        rc = 4;
    os::CloseKey(key);
    return rc;
}

TEST_F(RegistryTest, ReadOnlyFileIsReadAndNeverWritten) {
    const std::string before = "[Software\\Kestrova\\Lumenfleet]\nDNSLookup=Off\n";
    ASSERT_TRUE(test::WriteTextFile(file_, before));
    ASSERT_EQ(chmod(file_.c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    int result;
    if (test::IsRoot()) {
        // Root may write any file: check as an ordinary user instead.
        result = test::RunInChildProcess(
            [&] { return setgid(65534) == 0 && setuid(65534) == 0 ? CheckReadOnly() : 9; }, 10000);
    } else {
        result = CheckReadOnly();
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(test::ReadTextFile(file_), before);
}

}  // namespace
}  // namespace nvx

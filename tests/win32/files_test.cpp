// Files opened with every other opener denied, as the key/value store writes them.
#include <gtest/gtest.h>

#include <share.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/platform.h"
#include "frame/win32/winsys.h"

namespace nvx::testing {
namespace {

namespace fs = std::filesystem;

class ExclusiveFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() /
                ("nvx_exclusive_" + std::to_string(GetCurrentProcessId()) + ".ini");
        std::ofstream(path_, std::ios::binary) << "[old]\r\nkept=1\r\n";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    // Files in the folder whose names begin with the test file's name.
    size_t FilesBeside() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(path_.parent_path())) {
            n += e.path().filename().string().rfind(path_.filename().string(), 0) == 0;
        }
        return n;
    }
    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path path_;
};

// Any other opener, even one that only reads and shares everything, keeps the file
// from being rewritten: the open reports a sharing violation and truncates nothing.
TEST_F(ExclusiveFileTest, OtherReaderIsASharingViolation) {
    FILE* reader = _fsopen(path_.string().c_str(), "rb", _SH_DENYNO);
    ASSERT_NE(reader, nullptr);
    os::File* f = nullptr;
    EXPECT_EQ(os::OpenExclusiveForWrite(path_.string().c_str(), &f),
              os::OpenResult::kSharingViolation);
    EXPECT_EQ(f, nullptr);
    std::fclose(reader);
    EXPECT_EQ(Contents(), "[old]\r\nkept=1\r\n");
}

TEST_F(ExclusiveFileTest, HeldFileRefusesOtherOpenersAndKeepsItsContentsUntilClosed) {
    os::File* f = nullptr;
    ASSERT_EQ(os::OpenExclusiveForWrite(path_.string().c_str(), &f), os::OpenResult::kOk);
    EXPECT_EQ(_fsopen(path_.string().c_str(), "rb", _SH_DENYNO), nullptr);
    os::File* second = nullptr;
    EXPECT_EQ(os::OpenExclusiveForWrite(path_.string().c_str(), &second),
              os::OpenResult::kSharingViolation);
    const std::string line = std::string("[s]") + os::LineEnd();
    EXPECT_EQ(os::WriteFile(f, line.data(), line.size()), 0);
    EXPECT_EQ(os::CloseFile(f), 0);
    // Written as given: the line end is the caller's, not translated again.
    EXPECT_EQ(Contents(), "[s]\r\n");
    EXPECT_EQ(FilesBeside(), 1u) << "the new file took the old one's place";
}

// The file may be read by others while it is not held; the replacement keeps its
// attributes.
TEST_F(ExclusiveFileTest, ReplacementKeepsTheFilesAttributes) {
    ASSERT_TRUE(
        SetFileAttributesA(path_.string().c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
    os::File* f = nullptr;
    ASSERT_EQ(os::OpenExclusiveForWrite(path_.string().c_str(), &f), os::OpenResult::kOk);
    EXPECT_EQ(os::WriteFile(f, "x", 1), 0);
    EXPECT_EQ(os::CloseFile(f), 0);
    EXPECT_EQ(Contents(), "x");
    const DWORD attributes = GetFileAttributesA(path_.string().c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << attributes;
    SetFileAttributesA(path_.string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ExclusiveFileTest, MissingFileIsCreatedEmptyAndNothingIsLeftBeside) {
    fs::remove(path_);
    os::File* f = nullptr;
    ASSERT_EQ(os::OpenExclusiveForWrite(path_.string().c_str(), &f), os::OpenResult::kOk);
    EXPECT_TRUE(fs::exists(path_));
    EXPECT_EQ(os::CloseFile(f), 0);
    EXPECT_EQ(Contents(), "");
    EXPECT_EQ(FilesBeside(), 1u);
}

TEST_F(ExclusiveFileTest, MissingFolderIsAPlainFailure) {
    os::File* f = nullptr;
    const fs::path inside = path_.parent_path() / "nvx_no_such_folder" / "x.ini";
    EXPECT_EQ(os::OpenExclusiveForWrite(inside.string().c_str(), &f), os::OpenResult::kFailed);
}

TEST_F(ExclusiveFileTest, ModificationTimeIsUnixSeconds) {
    const int64_t t = os::FileModTime(path_.string().c_str());
    const int64_t now = os::CalendarSeconds();
    EXPECT_GT(t, now - 600);
    EXPECT_LE(t, now + 5);
    EXPECT_EQ(os::FileModTime((path_.string() + ".absent").c_str()), 0);
}

}  // namespace
}  // namespace nvx::testing

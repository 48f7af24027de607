// Opening beneath the web folder, with openat2 and with its fallback.
#include "http/web_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace kelmar {
namespace {

class WebFolderTest : public ::testing::TestWithParam<BeneathMode> {
 protected:
  WebFolderTest() {
    namespace fs = std::filesystem;
    fs::create_directories(dir_.File("www/docs"));
    dir_.Write("www/docs/a.png", "dentro");
    dir_.Write("secreto.png", "fuera");
    fs::create_symlink(dir_.File("www/docs/a.png"), dir_.File("www/abs.png"));
    fs::create_symlink("docs/a.png", dir_.File("www/rel.png"));
    fs::create_symlink(dir_.File("secreto.png"), dir_.File("www/fuera.png"));
    fs::create_symlink("../secreto.png", dir_.File("www/arriba.png"));
    fs::create_symlink(dir_.path(), dir_.File("www/raiz"));
    ::mkfifo(dir_.File("www/cola.png").c_str(), 0600);
  }

  testing::TempDir dir_;
};

TEST_P(WebFolderTest, OpensOnlyFilesInside) {
  WebFolder folder(dir_.File("www"), GetParam());
  struct {
    std::string name;
    const char* content;  // null: refused
  } cases[] = {
      {"docs/a.png", "dentro"},
      {"//docs/a.png", "dentro"},  // a leading "/" stays in the folder
      {"docs/../docs/a.png", "dentro"},
      {"rel.png", "dentro"},  // links inside to inside are followed
      {"abs.png", "dentro"},
      {"fuera.png", nullptr},  // links leading outside are not
      {"arriba.png", nullptr},
      {"raiz/secreto.png", nullptr},
      {"../secreto.png", nullptr},
      {"docs/../../secreto.png", nullptr},
      {dir_.File("secreto.png"), nullptr},
      {"/../secreto.png", nullptr},
      {"/etc/passwd", nullptr},
      {std::string("docs/a.png\0.html", 16), nullptr},
      {"docs", nullptr},  // folders and special files are not files
      {"cola.png", nullptr},
      {"", nullptr},
      {"falta.png", nullptr},
  };
  for (const auto& c : cases) {
    uint64_t size = 0;
    UniqueFd fd = folder.Open(c.name, &size);
    EXPECT_EQ(fd.valid(), c.content != nullptr) << c.name;
    EXPECT_EQ(folder.IsFile(c.name), c.content != nullptr) << c.name;
    if (fd.valid() && c.content != nullptr) {
      EXPECT_EQ(WebFolder::ReadAll(fd.get()), c.content) << c.name;
      EXPECT_EQ(size, std::string(c.content).size()) << c.name;
    }
  }
  // A folder that does not exist holds nothing.
  EXPECT_FALSE(WebFolder(dir_.File("nada"), GetParam()).IsFile("docs/a.png"));
}

INSTANTIATE_TEST_SUITE_P(Modes, WebFolderTest,
                         ::testing::Values(BeneathMode::kAuto,
                                           BeneathMode::kFallback));

}  // namespace
}  // namespace kelmar

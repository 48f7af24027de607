// Whole-file saves of the settings files: edits applied in memory keep every
// line they do not touch, the file is replaced in one step with its
// permissions, and a save that fails leaves the old file as it was.
#include "admin/settings_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "support/temp_dir.h"

namespace kelmar {
namespace {

using testing::TempDir;

TEST(SettingsFileTest, EditsKeepForeignLinesByteForByte) {
  const std::string before =
      "; written by hand\r\n"
      "[Conexion]\r\n"
      "ODBC.DSN=old\r\n"
      "CONSOLA.CLAVE=pbkdf2-sha256$600000$c2FsdA==$aGFzaA==\r\n"
      "odd line without equals\n"
      "[stock]\r\n"
      "Aviso Stock = viejo \r\n"
      "[OTRA]\r\n"
      "x=\xE1\r\n"
      "last=no break";
  std::string after = ApplyIniEdits(before, {{"Conexion", "ODBC.DSN", "new"},
                                             {"STOCK", "Aviso Stock", "nuevo"},
                                             {"STOCK", "Tipo de Stock", "2"},
                                             {"GPS", "Activo", "NO"}});
  EXPECT_EQ(after,
            "; written by hand\r\n"
            "[Conexion]\r\n"
            "ODBC.DSN=new\r\n"
            "CONSOLA.CLAVE=pbkdf2-sha256$600000$c2FsdA==$aGFzaA==\r\n"
            "odd line without equals\n"
            "[stock]\r\n"
            "Aviso Stock=nuevo\r\n"
            "Tipo de Stock=2\r\n"
            "[OTRA]\r\n"
            "x=\xE1\r\n"
            "last=no break\r\n"
            "\r\n"
            "[GPS]\r\n"
            "Activo=NO\r\n");
}

TEST(SettingsFileTest, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  dir.Write("WebSrv32.ini", "old");
  std::string path = dir.File("WebSrv32.ini");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(ReplaceFileAtomically(path, "new text").ok());
  EXPECT_EQ(dir.Read("WebSrv32.ini"), "new text");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // A new file holds passwords too: only its owner reads it.
  ASSERT_TRUE(ReplaceFileAtomically(dir.File("new.ini"), "x").ok());
  ASSERT_EQ(::stat(dir.File("new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST(SettingsFileTest, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  dir.Write("WebSrv32.ini", "old content");
  std::string path = dir.File("WebSrv32.ini");
  // A file size limit makes the write fail part way, even for root.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Status s = ReplaceFileAtomically(path, std::string(100, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("no se pudo escribir"), std::string::npos)
      << s.message();
  EXPECT_EQ(dir.Read("WebSrv32.ini"), "old content");

  // The rename fails: the target is a folder.
  std::filesystem::create_directory(dir.File("carpeta"));
  dir.Write("carpeta/dentro", "x");
  s = ReplaceFileAtomically(dir.File("carpeta"), "data");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(dir.Read("carpeta/dentro"), "x");

  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2);  // no temporary file left behind
}

TEST(SettingsFileTest, HashTellsFilesApart) {
  EXPECT_EQ(ContentHash("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_NE(FilesHash({"ab", "c"}), FilesHash({"a", "bc"}));
  EXPECT_EQ(FilesHash({"a", "b"}), FilesHash({"a", "b"}));
}

}  // namespace
}  // namespace kelmar

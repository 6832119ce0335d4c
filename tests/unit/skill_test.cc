/*
 * Tests loading and installing the compiled-in Skill bundle. `builtinSkills` checks the manifest
 * against the bundle's files, and these tests feed it altered copies. `bundleWith` overlays chosen
 * paths on the built-in files. `manifestWith` rewrites the manifest through the JSON reader and
 * writer. `loadError` reduces a load to its failure message, or "" on success. The fixture
 * installs with `writeSkill` into a fresh temporary folder and inspects what was left on disk.
 */
#include "system/skill_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "platform/json_reader.h"
#include "platform/json_writer.h"

namespace fs = std::filesystem;

namespace {

const std::string kDataSkill = "velmora-data/SKILL.md";

// The compiled-in bundle with some of its files replaced.
SkillBundle bundleWith(std::map<std::string, std::string> replaced) {
  // The map sits behind a shared pointer, so each copy of the returned bundle shares it and the
  // returned string_views stay valid while any copy lives. Paths not in the map fall back to the
  // built-in files.
  auto files = std::make_shared<const std::map<std::string, std::string>>(std::move(replaced));
  return [files](std::string_view path) -> std::optional<std::string_view> {
    auto it = files->find(std::string(path));
    if (it != files->end()) return std::string_view(it->second);
    return builtinBundleFile(path);
  };
}

// The compiled-in manifest after `change`, written out again.
std::string manifestWith(const std::function<void(platform::json::Value&)>& change) {
  platform::json::Value manifest;
  platform::json::ReadError err;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_TRUE(platform::json::decode(*builtinBundleFile("manifest.json"), manifest, &err));
  change(manifest);
  return platform::json::write(manifest, platform::json::Style::IndentedHtml);
}

// There is no bounds check. Index 2 is velmora-data in the manifest order checked by the first
// test.
platform::json::Value& entry(platform::json::Value& manifest, std::size_t index) {
  return manifest.find("skills")->items()[index];
}

// velmora-data, third in manifest order, gets `files` as its only file entry.
std::function<void(platform::json::Value&)> dataFile(std::string key, std::string digest = "") {
  return [key, digest](platform::json::Value& manifest) {
    platform::json::Value& data = entry(manifest, 2);
    // An empty `digest` keeps the real SKILL.md digest, so a case like "velmora-data//SKILL.md"
    // fails on the path alone and not on the digest.
    std::string value(digest.empty() ? data.find("files")->find(kDataSkill)->text() : std::string_view(digest));
    platform::json::Value files = platform::json::Value::object();
    files.set(key, platform::json::Value::string(value));
    data.set("files", files);
  };
}

std::string upper(std::string s) {
  // The cast to unsigned char keeps negative char values out of std::toupper, where they are
  // undefined.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Success maps to "", so success cases compare against an empty `want`. Every load failure must
// also be marked plain.
std::string loadError(const SkillBundle& bundle) {
  Result<SkillManifest> manifest = builtinSkills(bundle);
  if (manifest.ok()) return "";
  EXPECT_TRUE(manifest.failure().plain) << manifest.failure().message;
  return manifest.failure().message;
}

TEST(BuiltinSkills, TheBundleAsBuiltLoadsInManifestOrder) {
  Result<SkillManifest> loaded = builtinSkills();
  ASSERT_TRUE(loaded.ok());
  const SkillManifest& manifest = loaded.value();
  std::vector<std::string> names;
  for (const SkillSpec& skill : manifest.skills) names.push_back(skill.name);
  EXPECT_EQ(names, (std::vector<std::string>{"velmora-access", "velmora-discover", "velmora-data", "velmora-schema",
                                             "velmora-analysis", "velmora-notebook", "velmora-report"}));
  for (const SkillSpec& skill : manifest.skills) {
    ASSERT_EQ(skill.files.size(), 1u);
    EXPECT_EQ(skill.files[0].first, skill.name + "/SKILL.md");
    // Each manifest digest is the sha of the bundled bytes, which pins the encoding that later
    // cases vary.
    EXPECT_EQ(skill.files[0].second, sha(*builtinBundleFile(skill.name + "/SKILL.md")));
  }
}

// Each case edits the built-in manifest and expects either a load or one exact message. From the
// table: the manifest version is ignored. A minimum version either side of the built one is
// refused. The package name is compared case-sensitively. Digests are compared case-sensitively
// too. A required operation may be given as a command phrase. A 64-character name passes the name
// check and then fails on paths, because its file key still names velmora-data's folder.
TEST(BuiltinSkills, ManifestChecksRefuseTheWholeBundle) {
  std::string digest = sha(*builtinBundleFile(kDataSkill));
  auto set = [](const char* member, const char* value) {
    return [=](platform::json::Value& m) { m.set(member, platform::json::Value::string(value)); };
  };
  auto setName = [](std::string name) {
    return [=](platform::json::Value& m) { entry(m, 2).set("name", platform::json::Value::string(name)); };
  };
  auto require = [](const char* op) {
    return [=](platform::json::Value& m) {
      entry(m, 2).set("requiredOperations", platform::json::Value::array({platform::json::Value::string(op)}));
    };
  };
  struct Case {
    const char* what;
    std::function<void(platform::json::Value&)> change;
    std::string want;
  } cases[] = {
      {"unchanged", [](platform::json::Value&) {}, ""},
      {"manifest version is not checked", set("version", "9.9.9"), ""},
      {"older minimum version", set("minCliVersion", "0.0.9"), "Skill包版本不兼容"},
      {"newer minimum version", set("minCliVersion", "0.1.1"), "Skill包版本不兼容"},
      {"package in other case", set("package", "Velmora-skills"), "Skill包版本不兼容"},
      {"a Skill listed twice", [](platform::json::Value& m) { m.find("skills")->push(entry(m, 0)); }, "Skill名称无效"},
      {"65 characters", setName(std::string(65, 'a')), "Skill名称无效"},
      {"64 characters pass the name check", setName(std::string(64, 'a')), "Skill路径无效"},
      {"a dot in the name", setName("velmora.data"), "Skill名称无效"},
      {"disabled operation", require("records.delete"), "Skill依赖未启用操作"},
      {"unknown operation", require("records.nothing"), "Skill依赖未启用操作"},
      {"operation by command phrase", require("record list"), ""},
      {"doubled slash", dataFile("velmora-data//SKILL.md"), "Skill路径无效"},
      {"dot element", dataFile("velmora-data/./SKILL.md"), "Skill路径无效"},
      {"dot-dot element", dataFile("velmora-data/../velmora-data/SKILL.md"), "Skill路径无效"},
      {"trailing slash", dataFile("velmora-data/SKILL.md/"), "Skill路径无效"},
      {"backslash", dataFile("velmora-data\\SKILL.md"), "Skill路径无效"},
      {"absolute", dataFile("/velmora-data/SKILL.md"), "Skill路径无效"},
      {"another Skill's folder", dataFile("velmora-access/SKILL.md"), "Skill路径无效"},
      {"file missing from the bundle", dataFile("velmora-data/OTHER.md"), "Skill校验失败"},
      {"upper-case digest", dataFile(kDataSkill, upper(digest)), "Skill校验失败"},
      {"wrong digest", dataFile(kDataSkill, std::string(64, '0')), "Skill校验失败"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loadError(bundleWith({{"manifest.json", manifestWith(c.change)}})), c.want) << c.what;
  }
}

TEST(BuiltinSkills, FileAndReaderFailuresRefuseTheBundle) {
  std::string skill(*builtinBundleFile(kDataSkill));
  // Flipping the low bit of the last byte keeps the length but breaks the digest.
  skill.back() ^= 1;
  EXPECT_EQ(loadError(bundleWith({{kDataSkill, skill}})), "Skill校验失败");

  std::string manifest(*builtinBundleFile("manifest.json"));
  std::string package = "\"package\": \"velmora-skills\",";
  // This puts a second copy of the "package" member just before the first, so the reader sees a
  // duplicate key.
  manifest.insert(manifest.find(package), package);
  EXPECT_EQ(loadError(bundleWith({{"manifest.json", manifest}})), "JSON对象含重复键");

  // Only a non-empty message is required here, for `skills` given as an object and for a bundle
  // that has no manifest at all.
  EXPECT_NE(loadError(bundleWith({{"manifest.json", "{\"skills\": {}}"}})), "");
  SkillBundle empty = [](std::string_view) -> std::optional<std::string_view> { return std::nullopt; };
  EXPECT_NE(loadError(empty), "");
}

TEST(BuiltinSkills, ListingKeepsTheFourMembersInOrder) {
  Result<SkillManifest> manifest = builtinSkills();
  ASSERT_TRUE(manifest.ok());
  std::string text = platform::json::write(manifestRecord(manifest.value()), platform::json::Style::Compact);
  // rfind with position 0 can only match at the start, so this is a prefix check on the compact
  // listing.
  EXPECT_EQ(text.rfind(R"({"package":"velmora-skills","version":"0.1.0","minCliVersion":"0.1.0","skills":[)"
                       R"({"name":"velmora-access","version":"0.1.0","requiredOperations":["auth.whoami",)",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("operationCatalogVersion"), std::string::npos);
}

// Each test gets its own folder from mkdtemp, removed in TearDown. `data` is velmora-data, the
// third Skill in manifest order.
class WriteSkillTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "skill-test-XXXXXX").string();
    // mkdtemp fills the XXXXXX in place, so the buffer must be writable and `dest` is taken from
    // it afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dest = pattern;
    Result<SkillManifest> loaded = builtinSkills();
    ASSERT_TRUE(loaded.ok());
    manifest = loaded.value();
    data = manifest.skills[2];
  }
  void TearDown() override { fs::remove_all(dest); }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // directory_iterator gives no order, so the names are sorted before comparing.
    for (const auto& e : fs::directory_iterator(dest)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string installedText() const {
    std::ifstream in(fs::path(dest) / "velmora-data" / "SKILL.md");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string dest;
  SkillManifest manifest;
  SkillSpec data;
};

// A falsy MaybeFailure means success. A tampered first install writes nothing at all. A tampered
// update leaves the earlier good install in place and still verifiable.
TEST_F(WriteSkillTest, BundleBytesThatMissTheirDigestAreNeverWritten) {
  SkillBundle changed = bundleWith({{kDataSkill, "tampered"}});
  MaybeFailure failure = writeSkill(dest, false, data, changed);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "内置Skill校验失败");
  EXPECT_TRUE(entries().empty());

  ASSERT_FALSE(writeSkill(dest, false, data));
  failure = writeSkill(dest, true, data, changed);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "内置Skill校验失败");
  EXPECT_EQ(entries(), std::vector<std::string>{"velmora-data"});
  EXPECT_EQ(installedText(), *builtinBundleFile(kDataSkill));
  EXPECT_FALSE(verifyInstalled((fs::path(dest) / "velmora-data").string()));
}

TEST_F(WriteSkillTest, UpdateReplacesTheFolderAndLeavesNoBackup) {
  ASSERT_FALSE(writeSkill(dest, false, data));
  // A hand-written marker with an older version but the real digest still verifies. This shows
  // verification checks the digests, not the version.
  std::ofstream(fs::path(dest) / "velmora-data" / ".velmora-install.json")
      << R"({"package":"velmora-skills","version":"0.0.1","files":{"SKILL.md":")" << data.files[0].second << "\"}}";
  ASSERT_FALSE(verifyInstalled((fs::path(dest) / "velmora-data").string()));
  ASSERT_FALSE(writeSkill(dest, true, data));
  EXPECT_EQ(entries(), std::vector<std::string>{"velmora-data"});
  std::ifstream in(fs::path(dest) / "velmora-data" / ".velmora-install.json");
  std::stringstream marker;
  marker << in.rdbuf();
  // The update rewrites the marker with the manifest version, using two-space indentation and no
  // final line feed.
  EXPECT_EQ(marker.str(),
            "{\n  \"package\": \"velmora-skills\",\n  \"version\": \"0.1.0\",\n  \"files\": {\n"
            "    \"SKILL.md\": \"" +
                data.files[0].second + "\"\n  }\n}");
}

// A target folder holding unrelated content makes install fail. The user's folder survives, and no
// staging folder is left beside it.
TEST_F(WriteSkillTest, InstallDoesNotReplaceAnExistingTarget) {
  fs::create_directories(fs::path(dest) / "velmora-data" / "mine");
  // The rename onto a non-empty folder fails; the staging folder goes with it.
  ASSERT_TRUE(writeSkill(dest, false, data));
  EXPECT_EQ(entries(), std::vector<std::string>{"velmora-data"});
  EXPECT_TRUE(fs::is_directory(fs::path(dest) / "velmora-data" / "mine"));
}

}  // namespace

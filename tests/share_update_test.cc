// SPDX-License-Identifier: Apache-2.0
// Updates from a share: SimpleUpdate, and the download if the BMC rejects it.
#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixture.h"
#include "update/download.h"

namespace quorvane::test {
namespace {

using simulator::BmcResponse;
using simulator::Fault;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr const char* kFirst = "/redfish/v1/simple1";
constexpr const char* kSecond = "/redfish/v1/simple2";
constexpr const char* kUpload = "/redfish/v1/upload";
constexpr const char* kTask = "/redfish/v1/TaskService/Tasks/7";
constexpr const char* kReset = "/redfish/v1/reset";

constexpr const char* kRules = R"({
  "retry_config": {"max_retries": 1, "backoff_strategy": "fixed"},
  "firmware_update": {
    "multipart_update": {"upload_uri": ["/redfish/v1/upload"],
                         "upload_rules": {"202": "track_task"}},
    "task_monitoring": {"task_states": {"Completed": "proceed_to_activation",
                                        "Exception": "retry_upload"}},
    "activation": {
      "activation_uri": ["/redfish/v1/simple1", "/redfish/v1/simple2"],
      "activation_rules": {"200": "check_reboot", "204": "check_reboot",
                           "202": "poll_task", "400": "retry_activation"}},
    "reboot": {"reboot_uri": ["/redfish/v1/reset"],
               "reboot_rules": {"204": "success"}}}
})";

class ShareUpdateTest : public BmcTest {
 protected:
  ShareUpdateTest() {
    WriteRules(kRules);
    // A unique name, because other programs also use the temporary directory.
    image_name = "quorvane-test-" + std::to_string(getpid()) + ".blx";
    temp_path = "/tmp/" + image_name;
    request.bmc_ip = bmc.Address();
    request.username = "admin";
    request.password = "s3cret";
    request.image_uri = Url("/share/" + image_name + "?version=2");
    request.prefetched_inventory.resize(1);
    bmc.On("GET", "/share/" + image_name).Respond(200, "image from the share");
    bmc.On("GET", kTask).Respond(200, Task("Completed", 100));
    bmc.On("POST", kReset).Respond(204);
  }
  ~ShareUpdateTest() override {
    EXPECT_FALSE(std::filesystem::exists(temp_path)) << "not removed";
  }

  void RejectSimpleUpdate() {
    bmc.On("POST", kFirst).Respond(404);
    bmc.On("POST", kSecond).Respond(404);
  }

  std::string image_name, temp_path;
  UpdateRequest request;
};

TEST_F(ShareUpdateTest, MonitorsTaskOfSimpleUpdate) {
  request.targets = {"/a"};
  request.share_username = "reader";
  request.share_password = "sh4re";
  request.image_uri = "https://u:hidden@files.example/i.blx";
  bmc.On("POST", kFirst).Respond(404);
  bmc.On("POST", kSecond)
      .Respond(400, Error("Busy"))
      .Then(202, "", {{"Location", kTask}});
  // A task contains the request that created it.
  bmc.On("GET", kTask).Respond(200, R"({"TaskState": "Completed", "Payload":
               {"JsonBody": "{\"Password\": \"sh4re\"}"}})");
  const UpdateResponse result = PerformUpdate(request);
  EXPECT_TRUE(result.accepted) << LogText();
  EXPECT_EQ(result.task_state, "Completed");
  EXPECT_TRUE(result.reboot_performed);
  EXPECT_THAT(Waits(), ElementsAre(5, 30));
  EXPECT_EQ(bmc.Requests()[1].body,
            R"({"ImageURI":"https://u:hidden@files.example/i.blx",)"
            R"("Targets":["/a"],"Username":"reader","Password":"sh4re",)"
            R"("VerifyRemoteServerCertificate":false})");
  EXPECT_THAT(
      Log("update"),
      AllOf(Contains("SimpleUpdate (online share) -- 2 URI(s) to try"),
            Contains("SimpleUpdate JSON payload:"),
            Contains("SimpleUpdate returned 404 - action not supported, "
                     "trying next URI"),
            Contains("SimpleUpdate HTTP status: 400"),
            Contains("SimpleUpdate response body: " + Error("Busy")),
            Contains("SimpleUpdate returned 400, retrying"),
            Contains(std::string("Task URI from Location header: ") + kTask),
            Contains("Task ID : 7")));
  EXPECT_THAT(LogText(),
              AllOf(HasSubstr("\"Password\":\t\"<REDACTED>\""),
                    HasSubstr("https://u:<REDACTED>@files.example/i.blx"),
                    Not(HasSubstr("sh4re")), Not(HasSubstr("hidden"))));
  // No activation follows, even with targets.
  EXPECT_THAT(Log("update"), Not(Contains(StartsWith("Activation"))));
}

TEST_F(ShareUpdateTest, RebootsAfterImmediateSimpleUpdate) {
  request.verify_remote_server_certificate = true;
  bmc.On("POST", kFirst).Respond(204, "", {{"Location", kTask}});
  const UpdateResponse result = PerformUpdate(request);
  EXPECT_EQ(result.task_uri, kTask);
  EXPECT_EQ(result.message, "Reboot successful");
  EXPECT_EQ(bmc.Requests()[0].body,
            R"({"ImageURI":")" + request.image_uri +
                R"(","VerifyRemoteServerCertificate":true})");
  EXPECT_THAT(
      Log("update"),
      AllOf(Contains("SimpleUpdate Targets: EMPTY (no targets provided)"),
            Not(Contains(StartsWith("Task URI: ")))));
  EXPECT_THAT(LogText(), Not(HasSubstr("Password")));
}

TEST_F(ShareUpdateTest, StopsWithoutSummaryIfTaskFails) {
  bmc.On("POST", kFirst).Respond(202, TaskLink(kTask));
  bmc.On("GET", kTask).Respond(404);
  const UpdateResponse result = PerformUpdate(request);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.message, "Update Method Not Supported (HTTP 404)");
  EXPECT_FALSE(result.reboot_performed);
  EXPECT_THAT(Log("update"), Not(Contains(HasSubstr("SUMMARY"))));
}

TEST_F(ShareUpdateTest, DownloadsAndUploadsIfSimpleUpdateIsRejected) {
  request.targets = {"/a"};
  // The first request is the SimpleUpdate, the second one the activation.
  bmc.On("POST", kFirst).Respond({.fault = Fault::kDrop}).Then(200);
  bmc.On("POST", kSecond).Respond(404);
  bmc.On("POST", kUpload).Respond(405);
  bmc.On("PUT", kUpload).Respond(202, TaskLink(kTask));
  const UpdateResponse result = PerformUpdate(request);
  EXPECT_TRUE(result.accepted) << LogText();
  EXPECT_TRUE(result.reboot_performed);
  EXPECT_THAT(
      RequestLines(),
      ElementsAre("POST /redfish/v1/simple1", "POST /redfish/v1/simple2",
                  "GET /share/" + image_name, "POST /redfish/v1/upload",
                  "PUT /redfish/v1/upload",
                  "GET /redfish/v1/TaskService/Tasks/7",
                  "POST /redfish/v1/simple1", "POST /redfish/v1/reset"));
  const auto requests = bmc.Requests();
  EXPECT_EQ(Header(requests[2], "Authorization"), "");
  EXPECT_EQ(requests[3].parts.back().filename, image_name);
  EXPECT_EQ(requests[4].body, "image from the share");
  EXPECT_THAT(
      Log("update"),
      AllOf(Contains(StartsWith(
                "SimpleUpdate URI failed: /redfish/v1/simple1 (exception: POST "
                "failed: ")),
            Contains("SimpleUpdate failed, falling back to download + local "
                     "upload"),
            Contains("Downloading from: " + request.image_uri),
            Contains("Download target: " + temp_path),
            Contains("Download complete: " + temp_path + " (20 bytes)"),
            Contains("Multipart upload of downloaded file failed, trying "
                     "binary POST"),
            Contains("Cleaned up temp file: " + temp_path),
            Contains("Activation HTTP status: 200")));
}

// The file name is the text after the last slash, which can be part of a
// secret. The request contains the whole link.
TEST_F(ShareUpdateTest, RedactsSecretImageNameOnlyInLog) {
  RejectSimpleUpdate();
  request.image_uri = Url("/share/image?token=abc/" + image_name);
  bmc.On("GET", "/share/image").Respond(200, "image from the share");
  bmc.On("POST", kUpload).Respond(202, TaskLink(kTask));
  EXPECT_TRUE(PerformUpdate(request).accepted) << LogText();
  EXPECT_EQ(bmc.Requests()[2].query, "token=abc/" + image_name);
  EXPECT_EQ(bmc.Requests()[3].parts.back().filename, image_name);
  const auto log = Log("update");
  EXPECT_THAT(log,
              AllOf(Contains("Download target: /tmp/<REDACTED>"),
                    Contains("Download complete: /tmp/<REDACTED> (20 bytes)"),
                    Contains("File: /tmp/<REDACTED>"),
                    Contains("Cleaned up temp file: /tmp/<REDACTED>"),
                    Not(Contains(HasSubstr(image_name)))));
}

TEST_F(ShareUpdateTest, ReportsIfEveryRequestIsRejected) {
  bmc.On("POST", kFirst).Respond(503, Error("Not now"));
  bmc.On("POST", kSecond).Respond(405);
  bmc.On("POST", kUpload).Respond(500);
  bmc.On("PUT", kUpload).Respond(500, Error("No"));
  const UpdateResponse result = PerformUpdate(request);
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(result.message, "No");
  EXPECT_THAT(Log("update"),
              AllOf(Contains("SimpleUpdate returned 503, retrying"),
                    Contains("SimpleUpdate URI exhausted retries: " +
                             std::string(kFirst)),
                    Contains("Trying next SimpleUpdate URI"),
                    Contains("SimpleUpdate returned 405, retrying")));
  EXPECT_EQ(Log("update").back(), "Cleaned up temp file: " + temp_path);
}

struct DownloadCase {
  const char* name;
  BmcResponse reply;
  std::string path;  // after the host
  std::string log_line;
};

TEST_F(ShareUpdateTest, ReportsFailedDownload) {
  RejectSimpleUpdate();
  const std::string image_path = "/share/" + image_name;
  const std::vector<DownloadCase> cases = {
      {"status",
       {.status = 403, .body = "no"},
       image_path,
       "Download returned HTTP 403"},
      {"empty", {.status = 200}, image_path, "Download returned HTTP 200"},
      {"dropped",
       {.fault = Fault::kDrop},
       image_path,
       "Download failed: GET failed: "},
      {"cut_short",
       {.body = "half", .fault = Fault::kCutShort},
       image_path,
       "Download failed: GET failed: "},
      {"no_name",
       {.body = "x"},
       "/share/?id=7",
       "Failed to write temp file: /tmp/"},
      {"name_of_a_directory",
       {.body = "x"},
       "/share/..",
       "Failed to write temp file: /tmp/.."}};
  for (const DownloadCase& row : cases) {
    SCOPED_TRACE(row.name);
    bmc.On("GET", row.path.substr(0, row.path.find('?'))).Respond(row.reply);
    bmc.On("GET", "/").Respond(row.reply);  // libcurl resolves "/share/.."
    request.image_uri = Url(row.path);
    const UpdateResponse result = PerformUpdate(request);
    EXPECT_EQ(result.message,
              "SimpleUpdate not supported and image download failed");
    EXPECT_FALSE(result.accepted);
    EXPECT_THAT(Log("update").back(), StartsWith(row.log_line));
  }
}

TEST_F(ShareUpdateTest, UsesDefaultNameForUriWithoutName) {
  RejectSimpleUpdate();
  request.image_uri = Url("/share/");
  bmc.On("GET", "/share/").Respond(404);
  EXPECT_FALSE(PerformUpdate(request).accepted);
  EXPECT_THAT(Log("update"),
              Contains("Download target: /tmp/firmware_download.bin"));
}

class FileCalls;
thread_local FileCalls* file_calls = nullptr;

// During its lifetime, calls `before_lock` before each flock(2) on this thread,
// lets flock fail with `lock_error` unless that is 0, and counts each
// unlink(2).
class FileCalls {
 public:
  explicit FileCalls(std::function<void()> before_lock, int lock_error = 0)
      : before_lock_(std::move(before_lock)), lock_error_(lock_error) {
    file_calls = this;
  }
  ~FileCalls() { file_calls = nullptr; }
  FileCalls(const FileCalls&) = delete;
  FileCalls& operator=(const FileCalls&) = delete;

  [[nodiscard]] int UnlinkCount() const { return unlink_count_; }
  void CountUnlink() { ++unlink_count_; }
  [[nodiscard]] int Lock() const {
    before_lock_();
    return lock_error_;
  }

 private:
  std::function<void()> before_lock_;
  int lock_error_;
  int unlink_count_ = 0;
};

class TemporaryFile : public testing::Test {
 protected:
  TempDirectory directory;
  std::string path = directory.path() + "/image";
};

TEST_F(TemporaryFile, ReplacesLinkAndIsRemovedByDestructor) {
  const std::string precious = directory.Write("precious", "keep me");
  std::filesystem::create_symlink(precious, path);  // an attack
  {
    const auto image = TemporaryImage::Create(path);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->Write("bytes"));
    EXPECT_EQ(image->size(), 5);
    EXPECT_EQ(ReadAll(path), "bytes");
    struct stat found {};
    ASSERT_EQ(lstat(path.c_str(), &found), 0);
    EXPECT_EQ(found.st_mode, S_IFREG | 0600);
    // A second run does not remove the file of an active run.
    EXPECT_FALSE(TemporaryImage::Create(path));
    EXPECT_EQ(ReadAll(path), "bytes");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(ReadAll(precious), "keep me");
}

// Another run removed the new file as a leftover, before it was locked. Then
// the name can belong to a third run.
TEST_F(TemporaryFile, KeepsNameThatAnotherRunRemoved) {
  const FileCalls calls([this] { std::filesystem::remove(path); });
  EXPECT_FALSE(TemporaryImage::Create(path));
  EXPECT_EQ(calls.UnlinkCount(), 0);
}

// On a file system without locks, an existing file can belong to an active run.
TEST_F(TemporaryFile, WorksWithoutLocks) {
  const FileCalls calls([] {}, ENOSYS);
  EXPECT_TRUE(TemporaryImage::Create(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  static_cast<void>(directory.Write("image", "of another run"));
  EXPECT_FALSE(TemporaryImage::Create(path));
  EXPECT_EQ(ReadAll(path), "of another run");
}

TEST_F(TemporaryFile, ReplacesOnlyLeftover) {
  static_cast<void>(directory.Write("image", "of a crashed run"));
  EXPECT_TRUE(TemporaryImage::Create(path));
  std::filesystem::create_directory(path);
  EXPECT_FALSE(TemporaryImage::Create(path));
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
}  // namespace quorvane::test

extern "C" int flock(int fd, int operation) noexcept {
  using Flock = int (*)(int, int);
  static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
  const auto* calls = quorvane::test::file_calls;
  const int error = calls != nullptr ? calls->Lock() : 0;
  if (error == 0) return real(fd, operation);
  errno = error;
  return -1;
}

extern "C" int unlink(const char* path) noexcept {
  using Unlink = int (*)(const char*);
  static const auto real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
  auto* calls = quorvane::test::file_calls;
  if (calls != nullptr) calls->CountUnlink();
  return real(path);
}

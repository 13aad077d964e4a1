// SPDX-License-Identifier: Apache-2.0
// Updates from a local file as a whole: the requests, the log, the waits and
// the result; activation, reboot, inventory, and the export of the result.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/local_update.h"

namespace quorvane::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

class UpdateTest : public LocalUpdateTest {};

TEST_F(UpdateTest, UploadsMonitorsTaskAndReboots) {
  bmc.On("GET", kTask)
      .Respond(200, Task("Running", 40))
      .Then(202, Task("Running"))
      .Then(200, Task("Completed", 100));
  const UpdateResponse result = Update();
  EXPECT_TRUE(result.accepted) << LogText();
  EXPECT_EQ(result.http_status, 202);
  EXPECT_EQ(result.task_uri, kTask);
  EXPECT_EQ(result.task_id, "other Id");
  EXPECT_EQ(result.task_state, "Completed");
  EXPECT_EQ(result.percent_complete, 100);
  EXPECT_EQ(result.message, "Reboot successful");
  EXPECT_TRUE(result.reboot_performed);
  EXPECT_THAT(Waits(), ElementsAre(30, 30, 30));
  EXPECT_THAT(RequestLines(), ElementsAre("POST /redfish/v1/first",
                                          "GET /redfish/v1/TaskService/Tasks/7",
                                          "GET /redfish/v1/TaskService/Tasks/7",
                                          "GET /redfish/v1/TaskService/Tasks/7",
                                          "POST /redfish/v1/reset"));
  const auto requests = bmc.Requests();
  EXPECT_EQ(Header(requests.front(), "Authorization"),
            "Basic YWRtaW46czNjcmV0");
  ASSERT_EQ(requests.front().parts.size(), 1);
  EXPECT_EQ(requests.front().parts[0].name, "UpdateFile");
  EXPECT_EQ(requests.front().parts[0].content, "firmware");
  EXPECT_EQ(requests.back().body, R"({"ResetType":"GracefulRestart"})");
}

// All lines of the shortest successful update.
TEST_F(UpdateTest, LogsEveryStepInOrder) {
  const std::string absolute = image;
  image = directory.path() + "/./image.blx";
  Update();
  const std::string base = MaskIP(Url(""));
  EXPECT_THAT(
      Log("update"),
      ElementsAre(
          "========== FIRMWARE UPDATE START ==========",
          "Using pre-fetched inventory: 1 items", "Uploading BLX via Redfish",
          "Binary absolute path: " + absolute, "Binary size: 8 bytes",
          "Target URI: /redfish/v1/UpdateService",
          "Multipart upload -- 2 URI(s) to try", "File: " + absolute,
          "Trying upload URI: " + base + kFirst + " (1/2)",
          "Upload HTTP status: 202", "Upload response body: " + TaskLink(kTask),
          std::string("Task URI: ") + kTask, "Task ID : other Id",
          std::string("[RF-UPDATE] Task created: ") + kTask,
          "[RF-UPDATE] Polling interval: 30s",
          "Polling task: " + base + kTask + " (interval=30s)",
          "[RF-TASK] Polling task (attempt 1/4)",
          "[RF-TASK] State: Completed  PercentComplete: 100%",
          "[RF-TASK] Task ID: other Id",
          "[RF-TASK] State: Completed  Result: Success",
          "Reboot -- 1 URI(s) to try",
          "Trying reboot URI: " + base + kReset + " (1/1)",
          "Reboot HTTP status: 204",
          "========== FIRMWARE UPDATE SUMMARY ==========",
          "Accepted        : Yes", "HTTP Status     : 202",
          std::string("Task URI        : ") + kTask,
          "Task ID         : other Id", "Task State      : Completed",
          "Percent Complete: 100%", "Message         : Reboot successful",
          "Reboot Performed: Yes",
          "=============================================="));
  EXPECT_THAT(LogText(), HasSubstr("\nResponse body:\n{\n\t\"Id\":\t\"T1\""));
  EXPECT_THAT(LogText(), Not(HasSubstr("s3cret")));
}

TEST_F(UpdateTest, ReportsMissingFile) {
  image = directory.path() + "/missing.blx";
  const UpdateResponse result = Update();
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(result.message, "BLX binary file not found: " + image);
  EXPECT_THAT(Log(), Contains("ERROR [update] " + result.message));
  EXPECT_THAT(RequestLines(), IsEmpty());
  image = "https://u:s3c@host/image.blx";
  EXPECT_EQ(Update().message, "BLX binary file not found: " + image);
  EXPECT_THAT(LogText(), Not(HasSubstr("s3c@")));
}

TEST_F(UpdateTest, MonitorsTaskOfActivation) {
  const std::string link = bmc.Address() + "/redfish/v1/TaskService/Tasks/8";
  bmc.On("POST", kActivate)
      .Respond(400)
      .Then(202, TaskLink("https://u:hidden@" + link));
  bmc.On("GET", "/redfish/v1/TaskService/Tasks/8")
      .Respond(200, Task("Completed"));
  const UpdateResponse result = Update({"/target"});
  EXPECT_EQ(result.task_uri, "https://u:hidden@" + link);
  EXPECT_EQ(result.http_status, 202);  // of the upload
  EXPECT_EQ(bmc.Requests()[2].body, R"({"Targets":["/target"]})");
  EXPECT_THAT(Log("update"),
              AllOf(Contains("Activation -- 1 URI(s) to try"),
                    Contains("Activation HTTP status: 400"),
                    Contains("Activation returned 400, retrying"),
                    Contains("Activation task: https://u:<REDACTED>@" + link)));
  EXPECT_THAT(Waits(), ElementsAre(30, 5, 30));
}

TEST_F(UpdateTest, EndsActivationAtOnceOrFails) {
  bmc.On("POST", kActivate).Respond(200);
  EXPECT_TRUE(Update({"/target"}).reboot_performed);
  EXPECT_THAT(RequestLines(), Contains(std::string("POST ") + kActivate));

  bmc.On("POST", kActivate)
      .Respond(404)
      .Then({.fault = simulator::Fault::kDrop});
  const UpdateResponse result = Update({"/target"});
  EXPECT_EQ(result.message, "Activation failed after trying all 1 URI(s)");
  EXPECT_TRUE(result.accepted);
  EXPECT_FALSE(result.reboot_performed);
  EXPECT_THAT(
      Log("update"),
      AllOf(
          Contains("Activation returned 404, retrying"),
          Contains("Activation HTTP status: 0"),
          Contains("Activation returned 0, retrying"),
          Contains("Activation URI exhausted retries: /redfish/v1/activate")));
  EXPECT_EQ(Log("update").back(),
            "Activation URI exhausted retries: /redfish/v1/activate");
}

struct RebootCase {
  const char* name;
  std::vector<simulator::BmcResponse> responses;  // the last one repeats
  bool is_performed = false;
  std::string message = "Reboot failed -- manual intervention required";
  std::string log_line;
  std::size_t request_count;
};

TEST_F(UpdateTest, RebootsOrReportsFailure) {
  PatchRules(R"({"firmware_update": {"reboot": {"reboot_uri":
                ["/redfish/v1/reset", "/redfish/v1/reset2"]}}})");
  bmc.On("GET", "/redfish/v1/TaskService/Tasks/9")
      .Respond(200, Task("Exception"));
  bmc.On("POST", "/redfish/v1/reset2").Respond(409);
  const std::vector<RebootCase> cases = {
      {.name = "at once",
       .responses = {{.status = 204}},
       .is_performed = true,
       .message = "Reboot successful",
       .log_line = "Reboot HTTP status: 204",
       .request_count = 1},
      {.name = "as a task, whatever its result",
       .responses = {{.status = 202,
                      .body = TaskLink("/redfish/v1/TaskService/Tasks/9")}},
       .is_performed = true,
       .message = "Task exception -- upload retry needed",
       .log_line = "Reboot task: /redfish/v1/TaskService/Tasks/9",
       .request_count = 1},
      {.name = "after a retry",
       .responses = {{.status = 400}, {.status = 204}},
       .is_performed = true,
       .message = "Reboot successful",
       .log_line = "Reboot returned 400, retrying",
       .request_count = 2},
      {.name = "no attempt left",
       .responses = {{.status = 400}},
       .log_line = "Reboot URI exhausted retries: /redfish/v1/reset",
       .request_count = 4},
      {.name = "URI skipped",
       .responses = {{.status = 409}},
       .log_line = "Reboot URI failed: /redfish/v1/reset, trying next URI",
       .request_count = 2},
      {.name = "no response",
       .responses = {{.fault = simulator::Fault::kDrop}},
       .log_line = "Reboot HTTP status: 0",
       .request_count = 2}};
  for (const RebootCase& row : cases) {
    SCOPED_TRACE(row.name);
    SetResponses("POST", kReset, row.responses);
    bmc.ClearRequests();
    const UpdateResponse result = Update();
    EXPECT_EQ(result.reboot_performed, row.is_performed);
    EXPECT_EQ(result.message, row.message);
    EXPECT_TRUE(result.accepted);
    EXPECT_THAT(Log("update"), Contains(row.log_line));
    const auto is_reset = [](const std::string& line) {
      return line.find("reset") != std::string::npos;
    };
    EXPECT_EQ(std::ranges::count_if(RequestLines(), is_reset),
              row.request_count);
  }
  bmc.On("POST", "/redfish/v1/reset2").Respond(400);
  bmc.On("POST", kReset).Respond(400);
  EXPECT_EQ(Update().message, "Reboot failed after trying all 2 URI(s)");
}

TEST_F(UpdateTest, ContinuesIfInventoryFails) {
  UpdateRequest request;
  request.bmc_ip = bmc.Address();
  request.username = "admin";
  request.password = "wrong";
  request.local_file = image;
  EXPECT_TRUE(PerformUpdate(request).accepted);
  EXPECT_THAT(Log("update"),
              Contains("Failed to capture pre-update inventory"));
  request.password = "password";
  EXPECT_TRUE(PerformUpdate(request).accepted);
  EXPECT_THAT(Log("update"),
              Contains("Pre-update inventory captured: 3 items"));
  bmc.On("GET", "/redfish/v1/UpdateService/FirmwareInventory")
      .Respond({.fault = simulator::Fault::kDrop});
  EXPECT_TRUE(PerformUpdate(request).accepted);
  EXPECT_THAT(Log("update"),
              Contains(StartsWith("Failed to capture pre-update inventory: "
                                  "GET failed: ")));
}

TEST_F(UpdateTest, ChecksArgumentsFirst) {
  const auto error = [](const UpdateRequest& request) -> std::string {
    try {
      static_cast<void>(PerformUpdate(request));
    } catch (const std::runtime_error& failure) {
      return failure.what();
    }
    return "no exception";
  };
  UpdateRequest request;
  EXPECT_EQ(error(request), "PerformUpdate: bmc_ip must not be empty");
  request.bmc_ip = bmc.Address();
  EXPECT_EQ(error(request),
            "PerformUpdate: either image_uri or local_file must be set");
  EXPECT_THAT(Log(), IsEmpty());
  request.local_file = image;
  static_cast<void>(directory.Write("brindle.config.json", "{}"));
  EXPECT_EQ(error(request), "\"authentication\" must be a JSON object");
}

TEST(UpdateExport, WritesJson) {
  EXPECT_EQ(UpdateResponseToJson({}),
            "{\n\t\"accepted\":\tfalse,\n\t\"http_status\":\t0,\n\t\"task_"
            "uri\":\t\"\",\n\t\"task_id\":\t\"\",\n\t\"task_state\":\t\"\","
            "\n\t\"percent_complete\":\tnull,\n\t\"message\":\t\"\",\n\t"
            "\"reboot_performed\":\tfalse\n}");
  UpdateResponse response;
  response.percent_complete = 0;
  response.message = "a \"b\"";
  EXPECT_THAT(UpdateResponseToJson(response),
              AllOf(HasSubstr("\"percent_complete\":\t0"),
                    HasSubstr(R"("message":	"a \"b\"")")));
}

class UpdateExportFile : public LibraryTest {};

TEST_F(UpdateExportFile, IsReplacedOrLogged) {
  const std::string path =
      directory.Write("result.json", std::string(9999, 'x'));
  EXPECT_TRUE(SaveUpdateResponseJson(path, {}));
  EXPECT_EQ(ReadAll(path), UpdateResponseToJson({}));
  const std::string bad_path = directory.path() + "/no/result.json";
  EXPECT_FALSE(SaveUpdateResponseJson(bad_path, {}));
  EXPECT_THAT(Log(), ElementsAre("ERROR [update] Cannot open output file: " +
                                 bad_path));
}

}  // namespace
}  // namespace quorvane::test

// SPDX-License-Identifier: Apache-2.0
// The road of an update, told as scenarios: what the BMC answers, what it was
// asked, what was logged, how long was waited.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace quorvane::test {
namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

constexpr const char* kFirst = "/redfish/v1/first";
constexpr const char* kSecond = "/redfish/v1/second";
constexpr const char* kTask = "/redfish/v1/TaskService/Tasks/7";
constexpr const char* kActivate = "/redfish/v1/activate";
constexpr const char* kReset = "/redfish/v1/reset";

// Two upload endpoints; every status that means something has a rule.
constexpr const char* kRules = R"({
  "retry_config": {"max_retries": 2, "sleep_time": 5,
                   "backoff_strategy": "fixed"},
  "firmware_update": {
    "multipart_update": {
      "upload_uri": ["/redfish/v1/first", "/redfish/v1/second"],
      "upload_rules": {"202": "track_task", "400": "retry_with_fix",
                       "413": "split_and_retry",
                       "503": "retry_with_backoff"}},
    "task_monitoring": {
      "polling_interval": 30, "max_polling_time_seconds": 130,
      "task_states": {"Completed": "proceed_to_activation",
                      "Exception": "retry_upload",
                      "Cancelled": "restart_upload",
                      "Interrupted": "retry_last_chunk",
                      "Killed": "restart_upload"}},
    "activation": {
      "activation_uri": ["/redfish/v1/activate"],
      "activation_rules": {"200": "check_reboot", "202": "poll_task",
                           "400": "retry_activation"}},
    "reboot": {
      "reboot_uri": ["/redfish/v1/reset"],
      "reboot_rules": {"204": "success", "202": "poll_task",
                       "400": "retry_reboot"}}}
})";

std::string WithRules(const std::string& patch) {
  auto rules = nlohmann::json::parse(kRules);
  rules.merge_patch(nlohmann::json::parse(patch));
  return rules.dump();
}

class LocalRoad : public BmcTest {
 protected:
  LocalRoad() : image(folder.Write("image.blx", "firmware")) {
    Rules(kRules);
    bmc.On("POST", kFirst).Respond(202, TaskLink(kTask));
    bmc.On("GET", kTask).Respond(200, Task("Completed", 100));
    bmc.On("POST", kReset).Respond(204);
  }

  // Hands over an inventory, so that only the update is asked.
  UpdateResponse Update(const std::vector<std::string>& targets = {}) {
    UpdateRequest request;
    request.bmc_ip = bmc.Address();
    request.username = "admin";
    request.password = "s3cret";
    request.local_file = image;
    request.targets = targets;
    request.prefetched_inventory.resize(1);
    return PerformUpdate(request);
  }

  std::string image;
};

TEST_F(LocalRoad, AcceptedAtOnceFollowedAndRestarted) {
  bmc.On("GET", kTask)
      .Respond(200, Task("Running", 40))
      .Then(202, Task("Running"))
      .Then(200, Task("Completed", 100));
  const UpdateResponse result = Update();
  EXPECT_TRUE(result.accepted) << LogText();
  EXPECT_EQ(result.http_status, 202);
  EXPECT_EQ(result.task_uri, kTask);
  EXPECT_EQ(result.task_id, "not asked");
  EXPECT_EQ(result.task_state, "Completed");
  EXPECT_EQ(result.percent_complete, 100);
  EXPECT_EQ(result.message, "Reboot successful");
  EXPECT_TRUE(result.reboot_performed);
  EXPECT_THAT(Waits(), ElementsAre(30, 30, 30));
  EXPECT_THAT(Asked(), ElementsAre("POST /redfish/v1/first",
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

// Every line of the shortest good run, to the letter.
TEST_F(LocalRoad, TellsEveryStepInOrder) {
  const std::string absolute = image;
  image = folder.path() + "/./image.blx";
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
          std::string("Task URI: ") + kTask, "Task ID : not asked",
          std::string("[RF-UPDATE] Task created: ") + kTask,
          "[RF-UPDATE] Polling interval: 30s",
          "Polling task: " + base + kTask + " (interval=30s)",
          "[RF-TASK] Polling task (attempt 1/4)",
          "[RF-TASK] State: Completed  PercentComplete: 100%",
          "[RF-TASK] Task ID: not asked",
          "[RF-TASK] State: Completed  Result: Success",
          "Reboot -- 1 URI(s) to try",
          "Trying reboot URI: " + base + kReset + " (1/1)",
          "Reboot HTTP status: 204",
          "========== FIRMWARE UPDATE SUMMARY ==========",
          "Accepted        : Yes", "HTTP Status     : 202",
          std::string("Task URI        : ") + kTask,
          "Task ID         : not asked", "Task State      : Completed",
          "Percent Complete: 100%", "Message         : Reboot successful",
          "Reboot Performed: Yes",
          "=============================================="));
  EXPECT_THAT(LogText(), HasSubstr("\nResponse body:\n{\n\t\"Id\":\t\"T1\""));
  EXPECT_THAT(LogText(), Not(HasSubstr("s3cret")));
}

TEST_F(LocalRoad, AbsentEndpointIsPassedOverWithoutAWait) {
  for (const int status : {404, 405}) {
    bmc.On("POST", kFirst).Respond(status);
    bmc.On("POST", kSecond).Respond(202, TaskLink(kTask));
    EXPECT_TRUE(Update().accepted);
    EXPECT_THAT(Log("update"),
                AllOf(Contains("Upload returned " + std::to_string(status) +
                               " - endpoint not available, trying next URI"),
                      Not(Contains(HasSubstr("exhausted")))));
  }
  EXPECT_THAT(Waits(), ElementsAre(30, 30));  // the polls
}

TEST_F(LocalRoad, RefusedByMultipartAndTakenAsBinary) {
  bmc.On("POST", kFirst).Respond(404);
  bmc.On("POST", kSecond).Respond(405);
  bmc.On("PUT", kFirst).Respond(405);
  bmc.On("PUT", kSecond).Respond(202, "", {{"Location", kTask}});
  const UpdateResponse result = Update({"/target"});
  EXPECT_TRUE(result.accepted) << LogText();
  EXPECT_EQ(result.task_uri, kTask);
  EXPECT_EQ(result.task_id, "7");
  EXPECT_THAT(
      Log("update"),
      AllOf(Contains("Multipart upload failed, falling back to binary POST "
                     "upload"),
            Contains("Binary upload fallback -- 2 URI(s) to try"),
            Contains("Binary upload returned 405 - endpoint not available, "
                     "trying next URI"),
            Contains("Binary upload HTTP status: 202"),
            Contains("Binary upload response body: "),
            Contains(std::string("Task URI from Location header: ") + kTask)));
  EXPECT_EQ(bmc.Requests()[3].body, "firmware");
}

struct Refusal {
  const char* name;
  int multipart_status;
  int binary_status;
  std::string body;
  const char* message;  // of the last phase
  std::vector<const char*> logged;
  int uploads;
};

// What each answer does to both uploads, on every URI and at every try.
TEST_F(LocalRoad, RefusedUploads) {
  const std::vector<Refusal> cases = {
      {"absent",
       404,
       404,
       "",
       "Binary upload failed: HTTP method not supported - no more URIs to try",
       {},
       4},
      {"told_to_fix_it",
       400,
       400,
       Error("Bad image"),
       "Bad image",
       {"Upload returned 400, retrying", "Binary upload returned 400, retrying",
        "Upload URI exhausted retries: /redfish/v1/first",
        "Trying next upload URI",
        "Binary upload URI exhausted retries: /redfish/v1/second",
        "Trying next binary upload URI"},
       12},
      {"too_large",
       413,
       413,
       Error("never read"),
       "Payload too large",
       {"Upload returned 413 (too large), retrying",
        "Binary upload returned 413 (too large), retrying"},
       12},
      {"busy",
       503,
       503,
       "not JSON",
       "Binary upload failed after trying all 2 URI(s)",
       {"Upload returned 503, retrying with backoff",
        "Binary upload returned 503, retrying with backoff"},
       12},
      {"good_without_a_rule",
       200,
       201,
       R"({"Message": "Thanks"})",
       "Thanks",
       {"Upload returned 200, retrying with backoff",
        "Binary upload returned 201, retrying with backoff"},
       12}};
  for (const Refusal& row : cases) {
    SCOPED_TRACE(row.name);
    bmc.ClearRequests();
    for (const char* uri : {kFirst, kSecond}) {
      bmc.On("POST", uri).Respond(row.multipart_status, row.body);
      bmc.On("PUT", uri).Respond(row.binary_status, row.body);
    }
    const std::size_t waits = Waits().size();
    const UpdateResponse result = Update();
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.http_status, row.binary_status);
    EXPECT_EQ(result.message, row.message);
    EXPECT_FALSE(result.reboot_performed);
    EXPECT_EQ(Asked().size(), row.uploads);
    // Two waits for three tries of one URI, none between URIs.
    EXPECT_EQ(Waits().size() - waits, row.uploads == 12 ? 8 : 0);
    for (const char* line : row.logged) {
      EXPECT_THAT(Log("update"), Contains(line));
    }
  }
  EXPECT_THAT(
      Log("update"),
      AllOf(Contains("Local file upload failed. system does not support local "
                     "file upload via Redfish."),
            Contains("Please use a share repository to perform the update "
                     "instead"),
            Not(Contains(HasSubstr("SUMMARY")))));
}

TEST_F(LocalRoad, NoMoreMultipartUrisIsSaidWithTheStatus) {
  bmc.On("POST", kFirst).Respond(503);
  bmc.On("POST", kSecond).Respond(404);
  bmc.On("PUT", kFirst).Respond(202);
  const UpdateResponse result = Update();
  EXPECT_EQ(result.task_uri, "");
  EXPECT_THAT(Log("update"),
              AllOf(Contains("No task URI to poll, skipping task monitoring"),
                    Contains("Message         : Reboot successful")));
}

// A broken line is status 0 to the multipart rules, and the end of the binary
// upload.
TEST_F(LocalRoad, BrokenLines) {
  for (const char* uri : {kFirst, kSecond}) {
    bmc.On("POST", uri).Respond({.fault = simulator::Fault::kDrop});
    bmc.On("PUT", uri).Respond({.fault = simulator::Fault::kReset});
  }
  const UpdateResponse result = Update();
  EXPECT_EQ(result.http_status, 0);
  EXPECT_THAT(result.message,
              StartsWith("Binary upload failed: Binary file upload failed: "));
  EXPECT_EQ(Asked().size(), 7);  // six forms, one bare file
  EXPECT_THAT(Log("update"),
              AllOf(Contains("Upload HTTP status: 0"),
                    Contains("Upload returned 0, retrying with backoff"),
                    Not(Contains("Binary upload HTTP status: 0"))));
}

TEST_F(LocalRoad, WaitsDoubleWithEachTryOfAUri) {
  Rules(WithRules(R"({"retry_config": {"max_retries": 3, "sleep_time": 5,
                                       "backoff_strategy": "exponential"}})"));
  bmc.On("POST", kFirst)
      .Respond(503)
      .Then(503)
      .Then(503)
      .Then(202, TaskLink(kTask));
  EXPECT_TRUE(Update().accepted);
  EXPECT_THAT(Waits(), ElementsAre(5, 10, 20, 30));
  EXPECT_THAT(Log("update"), AllOf(Contains("Retrying in 5s (attempt 1/3)"),
                                   Contains("Retrying in 20s (attempt 3/3)")));
}

TEST_F(LocalRoad, ParametersGoWithTargetsOrToAMultipartUploadEndpoint) {
  const std::string endpoint = "/redfish/v1/MultipartUpload";
  Rules(WithRules(R"({"firmware_update": {"multipart_update": {"upload_uri":
                     ["/redfish/v1/first", "/redfish/v1/MultipartUpload"]}}})"));
  bmc.On("POST", kFirst).Respond(404);
  bmc.On("POST", endpoint).Respond(202, TaskLink(kTask));
  bmc.On("POST", kActivate).Respond(200);
  Update();
  Update({"/a", "/b"});
  const auto requests = bmc.Requests();
  std::vector<std::string> parameters;
  for (const auto& request : requests) {
    for (const auto& part : request.parts) {
      if (part.name != "UpdateParameters") continue;
      EXPECT_EQ(part.content_type, "application/json");
      parameters.push_back(request.path + " " + part.content);
    }
  }
  EXPECT_THAT(
      parameters,
      ElementsAre(
          endpoint +
              R"( {"Targets":[],"@Redfish.OperationApplyTime":"OnReset"})",
          std::string(kFirst) + R"( {"Targets":["/a","/b"]})",
          endpoint +
              R"( {"Targets":["/a","/b"],"@Redfish.OperationApplyTime":"OnReset"})"));
  EXPECT_THAT(
      Log("update"),
      AllOf(Contains("Including UpdateParameters for Korvo MultipartUpload"),
            Contains("Including UpdateParameters with targets for upload "
                     "endpoint")));
}

TEST_F(LocalRoad, PackageThatIsNotThere) {
  image = folder.path() + "/gone.blx";
  const UpdateResponse result = Update();
  EXPECT_FALSE(result.accepted);
  EXPECT_EQ(result.message, "BLX binary file not found: " + image);
  EXPECT_THAT(Log(), Contains("ERROR [update] " + result.message));
  EXPECT_THAT(Asked(), IsEmpty());
  image = "https://u:s3c@host/image.blx";
  EXPECT_EQ(Update().message, "BLX binary file not found: " + image);
  EXPECT_THAT(LogText(), Not(HasSubstr("s3c@")));
}

TEST_F(LocalRoad, PackageThatIsAFolder) {
  image = folder.path();
  const UpdateResponse result = Update();
  EXPECT_EQ(
      result.message,
      "Binary upload failed: Cannot open file for binary upload: " + image);
  EXPECT_THAT(Asked(), IsEmpty());
  EXPECT_THAT(Log("http"), Contains(StartsWith("Multipart POST failed: ")));
}

struct TaskEnd {
  const char* name;
  std::vector<simulator::BmcResponse> polls;  // the last one repeats
  bool restarts;
  const char* state;
  int percent;
  const char* message;  // before a restart replaces it
  const char* logged;
  std::size_t waits;
};

TEST_F(LocalRoad, EndsOfATask) {
  using simulator::BmcResponse;
  const BmcResponse none{.fault = simulator::Fault::kDrop};
  const auto said = [](const std::string& state, int percent = -1) {
    return BmcResponse{.body = Task(state, percent)};
  };
  const BmcResponse gone{.status = 404};
  const std::vector<TaskEnd> cases = {
      {"completed",
       {said("Completed", 100)},
       true,
       "Completed",
       100,
       nullptr,
       "[RF-TASK] State: Completed  Result: Success",
       1},
      {"exception",
       {said("Running", 10), said("Exception")},
       false,
       "Exception",
       10,
       "Task exception -- upload retry needed",
       "[RF-TASK] State: Exception  Result: Exception -- upload retry needed",
       2},
      {"cancelled",
       {said("Cancelled")},
       false,
       "Cancelled",
       -1,
       "Task cancelled -- upload restart needed",
       "[RF-TASK] State: Cancelled  Result: Cancelled -- upload restart needed",
       1},
      {"interrupted",
       {said("Interrupted")},
       false,
       "Interrupted",
       -1,
       "Task interrupted -- last chunk retry needed",
       "[RF-TASK] State: Interrupted  Result: Interrupted -- last chunk retry "
       "needed",
       1},
      // Only three states stop the run; this one fails and goes on.
      {"killed",
       {said("Killed")},
       true,
       "Killed",
       -1,
       nullptr,
       "[RF-TASK] State: Killed  Result: Cancelled -- upload restart needed",
       1},
      {"staged",
       {said("Scheduled"), said("Starting"), said("Scheduled")},
       true,
       "Scheduled",
       -1,
       nullptr,
       "[RF-TASK] Task stable in 'Scheduled' state -- firmware staged, waiting "
       "for reboot",
       3},
      {"staged_across_a_lost_poll",
       {said("Starting"), none, BmcResponse{.body = "{"}, said("Starting"),
        said("Starting")},
       true,
       "Starting",
       -1,
       nullptr,
       "Could not parse TaskState from response",
       4},
      {"staged_no_more",
       {said("Starting"), said("Starting"), said("Running"), said("Starting")},
       true,
       "Starting",
       -1,
       nullptr,
       "[RF-TASK] Polling task (attempt 4/4)",
       4},
      {"gone_at_half_way",
       {said("Running", 50), gone},
       true,
       "Completed",
       100,
       nullptr,
       "Task returned 404 after reaching 50% -- Machine likely rebooted to "
       "apply firmware. Treating as success.",
       2},
      // The library goes on to the restart in any state but three.
      {"gone_before_half_way",
       {said("Running", 49), gone},
       true,
       "Running",
       49,
       nullptr,
       "Update Method Not Supported (HTTP 404)",
       2},
      {"negative_percentage",
       {said("Running", 30), said("Running", -1), gone},
       true,
       "Running",
       30,
       nullptr,
       "[RF-TASK] State: Running",
       3},
      {"endless",
       {said("Running", 99)},
       true,
       "Running",
       99,
       nullptr,
       "[RF-TASK] Polling task (attempt 4/4)",
       4},
      {"unreachable",
       {none},
       true,
       "",
       -1,
       nullptr,
       "Task poll returned HTTP 0",
       4},
      {"odd_status",
       {BmcResponse{.status = 503}},
       true,
       "",
       -1,
       nullptr,
       "Task poll returned HTTP 503",
       4}};
  std::size_t waits_before = 0;
  for (const TaskEnd& row : cases) {
    SCOPED_TRACE(row.name);
    auto polls = bmc.On("GET", kTask);
    polls.Respond(row.polls.front());
    for (std::size_t i = 1; i < row.polls.size(); ++i) polls.Then(row.polls[i]);
    const UpdateResponse result = Update();
    EXPECT_EQ(result.task_state, row.state);
    EXPECT_EQ(result.percent_complete, row.percent);
    EXPECT_EQ(result.message, row.restarts ? "Reboot successful" : row.message);
    EXPECT_EQ(result.reboot_performed, row.restarts);
    EXPECT_THAT(Log("update"), Contains(row.logged));
    EXPECT_EQ(Waits().size() - waits_before, row.waits);
    waits_before = Waits().size();
    if (!row.restarts) {
      EXPECT_EQ(Log("update").back(),
                std::string("Task ended in state: ") + row.state);
    }
  }
}

TEST_F(LocalRoad, TooShortABudgetPollsNeverAndIsATimeOut) {
  Rules(WithRules(R"({"firmware_update": {"task_monitoring":
      {"max_polling_time_seconds": 29}, "reboot": {"reboot_required": false}}})"));
  const UpdateResponse result = Update();
  EXPECT_EQ(result.message, "Task polling timed out");
  EXPECT_THAT(Waits(), IsEmpty());
  EXPECT_THAT(Log("update"),
              AllOf(Contains("Reboot not required by config"),
                    Not(Contains(StartsWith("Percent Complete: ")))));
}

TEST_F(LocalRoad, AbsoluteTaskLinkIsPolledAsItIs) {
  bmc.On("POST", kFirst).Respond(202, TaskLink(Url("/elsewhere/1")));
  bmc.On("GET", "/elsewhere/1").Respond(200, Task("Completed"));
  EXPECT_EQ(Update().task_state, "Completed");
  EXPECT_THAT(Asked(), Contains("GET /elsewhere/1"));
}

TEST_F(LocalRoad, TaskTellsItsIdWhenTheLinkDoesNot) {
  const std::string link = std::string(kTask) + "/";
  bmc.On("POST", kFirst)
      .Respond(simulator::BmcResponse{.status = 202,
                                      .headers = {{"Location", link}}});
  bmc.On("GET", link).Respond(200, Task("Completed"));
  const UpdateResponse result = Update();
  EXPECT_EQ(result.task_uri, link);
  EXPECT_EQ(result.task_id, "T1");
}

struct TaskLocation {
  std::string location, id, id_in_log;
};

// The record holds the task as the BMC names it; only the log is redacted.
TEST_F(LocalRoad, TaskIdOfALinkWithSecretsIsRedactedInTheLogAlone) {
  bmc.On("POST", kActivate).Respond(202, TaskLink(kTask));
  for (const TaskLocation& row : std::vector<TaskLocation>{
           {std::string(kTask) + "?token=s3c", "7?token=s3c",
            "7?token=<REDACTED>"},
           {std::string(kTask) + "?token=a/s3c", "s3c", "<REDACTED>"},
           {"https://u:s3c@[::1]:1", "u:s3c@[::1]:1", "u:<REDACTED>@[::1]:1"},
           {"https://u:a/s3c@[::1]:1", "s3c@[::1]:1", "<REDACTED>"}}) {
    SCOPED_TRACE(row.location);
    bmc.On("POST", kFirst)
        .Respond(simulator::BmcResponse{
            .status = 202, .headers = {{"Location", row.location}}});
    // The second run replaces the link by that of the activation.
    for (const auto& targets :
         std::vector<std::vector<std::string>>{{}, {"/a"}}) {
      const UpdateResponse result = Update(targets);
      EXPECT_EQ(result.task_uri, targets.empty() ? row.location : kTask);
      EXPECT_EQ(result.task_id, row.id);
      EXPECT_THAT(Log("update"),
                  AllOf(Contains("Task ID : " + row.id_in_log),
                        Contains("Task ID         : " + row.id_in_log)));
    }
    EXPECT_THAT(LogText(), HasSubstr("[RF-TASK] Task ID: " + row.id_in_log));
    EXPECT_THAT(LogText(), Not(HasSubstr("s3c")));
  }
}

// Indented, this one would be a hundred times as long.
TEST_F(LocalRoad, DeeplyNestedTaskIsLoggedAsItCame) {
  std::string nested = "1";
  for (int i = 0; i < 900; ++i) nested = R"({"a":)" + nested + "}";
  const std::string task = R"({"TaskState":"Completed","x":)" + nested + "}";
  bmc.On("GET", kTask).Respond(200, task);
  EXPECT_EQ(Update().task_state, "Completed");
  EXPECT_THAT(Log(), Contains("DEBUG [update] cJSON_Print failed, using raw "
                              "body"));
  EXPECT_THAT(Log("update"), Contains("[RF-TASK] Task ID: not asked  Response "
                                      "body: " +
                                      task));
}

TEST_F(LocalRoad, ActivationFollowsItsOwnTask) {
  const std::string link = bmc.Address() + "/redfish/v1/TaskService/Tasks/8";
  bmc.On("POST", kActivate)
      .Respond(400)
      .Then(202, TaskLink("https://u:hidden@" + link));
  bmc.On("GET", "/redfish/v1/TaskService/Tasks/8")
      .Respond(200, Task("Completed"));
  const UpdateResponse result = Update({"/target"});
  EXPECT_EQ(result.task_uri, "https://u:hidden@" + link);
  EXPECT_EQ(result.http_status, 202);  // the upload's
  EXPECT_EQ(bmc.Requests()[2].body, R"({"Targets":["/target"]})");
  EXPECT_THAT(Log("update"),
              AllOf(Contains("Activation -- 1 URI(s) to try"),
                    Contains("Activation HTTP status: 400"),
                    Contains("Activation returned 400, retrying"),
                    Contains("Activation task: https://u:<REDACTED>@" + link)));
  EXPECT_THAT(Waits(), ElementsAre(30, 5, 30));
}

TEST_F(LocalRoad, ActivationThatIsDoneAtOnceOrFails) {
  bmc.On("POST", kActivate).Respond(200);
  EXPECT_TRUE(Update({"/target"}).reboot_performed);
  EXPECT_THAT(Asked(), Contains(std::string("POST ") + kActivate));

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

struct RestartEnd {
  const char* name;
  std::vector<simulator::BmcResponse> answers;
  bool performed;
  std::string message;
  std::string logged;
  std::size_t resets;
};

TEST_F(LocalRoad, EndsOfTheRestart) {
  Rules(WithRules(R"({"firmware_update": {"reboot": {"reboot_uri":
                      ["/redfish/v1/reset", "/redfish/v1/reset2"]}}})"));
  bmc.On("GET", "/redfish/v1/TaskService/Tasks/9")
      .Respond(200, Task("Exception"));
  const std::string tried_all = "Reboot failed after trying all 2 URI(s)";
  const std::string by_hand = "Reboot failed -- manual intervention required";
  const std::vector<RestartEnd> cases = {
      {"done",
       {{.status = 204}},
       true,
       "Reboot successful",
       "Reboot HTTP status: 204",
       1},
      {"as_a_task_however_it_ends",
       {{.status = 202, .body = TaskLink("/redfish/v1/TaskService/Tasks/9")}},
       true,
       "Task exception -- upload retry needed",
       "Reboot task: /redfish/v1/TaskService/Tasks/9",
       1},
      {"tried_again",
       {{.status = 400}, {.status = 204}},
       true,
       "Reboot successful",
       "Reboot returned 400, retrying",
       2},
      {"no_try_left",
       {{.status = 400}},
       false,
       by_hand,
       "Reboot URI exhausted retries: /redfish/v1/reset",
       4},
      {"left_at_once",
       {{.status = 409}},
       false,
       by_hand,
       "Reboot URI failed: /redfish/v1/reset, trying next URI",
       2},
      {"no_answer",
       {{.fault = simulator::Fault::kDrop}},
       false,
       by_hand,
       "Reboot HTTP status: 0",
       2}};
  bmc.On("POST", "/redfish/v1/reset2").Respond(409);
  for (const RestartEnd& row : cases) {
    SCOPED_TRACE(row.name);
    auto resets = bmc.On("POST", kReset);
    resets.Respond(row.answers.front());
    for (std::size_t i = 1; i < row.answers.size(); ++i) {
      resets.Then(row.answers[i]);
    }
    bmc.ClearRequests();
    const UpdateResponse result = Update();
    EXPECT_EQ(result.reboot_performed, row.performed);
    EXPECT_EQ(result.message, row.message);
    EXPECT_TRUE(result.accepted);
    EXPECT_THAT(Log("update"), Contains(row.logged));
    EXPECT_EQ(std::ranges::count_if(Asked(),
                                    [](const auto& line) {
                                      return line.find("reset") !=
                                             std::string::npos;
                                    }),
              row.resets);
  }
  bmc.On("POST", "/redfish/v1/reset2").Respond(400);
  bmc.On("POST", kReset).Respond(400);
  EXPECT_EQ(Update().message, tried_all);
}

TEST_F(LocalRoad, InventoryIsReadFirstAndItsFailureStopsNothing) {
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

TEST_F(LocalRoad, ArgumentsAreCheckedBeforeAnything) {
  const auto message = [](const UpdateRequest& request) -> std::string {
    try {
      static_cast<void>(PerformUpdate(request));
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return "nothing thrown";
  };
  UpdateRequest request;
  EXPECT_EQ(message(request), "PerformUpdate: bmc_ip must not be empty");
  request.bmc_ip = bmc.Address();
  EXPECT_EQ(message(request),
            "PerformUpdate: either image_uri or local_file must be set");
  EXPECT_THAT(Log(), IsEmpty());
  request.local_file = image;
  static_cast<void>(folder.Write("brindle.config.json", "{}"));
  EXPECT_EQ(message(request), "\"authentication\" must be a JSON object");
}

TEST(UpdateExport, RecordAsJson) {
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

TEST_F(UpdateExportFile, IsWrittenWholeOrToldAbout) {
  const std::string path = folder.Write("result.json", std::string(9999, 'x'));
  EXPECT_TRUE(SaveUpdateResponseJson(path, {}));
  EXPECT_EQ(ReadAll(path), UpdateResponseToJson({}));
  const std::string nowhere = folder.path() + "/no/result.json";
  EXPECT_FALSE(SaveUpdateResponseJson(nowhere, {}));
  EXPECT_THAT(
      Log(), ElementsAre("ERROR [update] Cannot open output file: " + nowhere));
}

}  // namespace
}  // namespace quorvane::test

// SPDX-License-Identifier: Apache-2.0
#include "bench/text_bench.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <malloc.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "inventory/collection.h"
#include "logging/redact.h"
#include "logging/save_document.h"
#include "quorvane/config.h"
#include "quorvane/http.h"
#include "quorvane/logging.h"
#include "support/file.h"
#include "support/json.h"
#include "update/response_body.h"

namespace quorvane::bench {
namespace {

void Require(bool condition, const char* message) {
  if (!condition) throw std::runtime_error(message);
}

// Discards standard error: malformed addresses are reported there.
class SilentErrors {
 public:
  SilentErrors() : original_(dup(STDERR_FILENO)) {
    const Descriptor null_device(open("/dev/null", O_WRONLY | O_CLOEXEC));
    dup2(null_device.get(), STDERR_FILENO);
  }
  ~SilentErrors() { dup2(original_.get(), STDERR_FILENO); }
  SilentErrors(const SilentErrors&) = delete;
  SilentErrors& operator=(const SilentErrors&) = delete;

 private:
  Descriptor original_;
};

// Measures on a fresh heap, as in a new process: earlier documents leave the
// heap fragmented, which scatters a new tree over it.
double CpuSecondsOnFreshHeap(const std::function<void()>& call) {
  malloc_trim(0);
  return CpuSecondsOf(call);
}

std::string Repeated(std::string_view unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

// Reads a response with a number of elements. False: not all were found.
using Reader = bool (*)(const Response&, int);

// The cost for a number of elements.
using CostOf = std::function<Cost(int)>;

Response Get(const HttpClient& client, const std::string& url) {
  Response response = client.get(url, {}, 0, "admin", "password", "basic");
  Require(response.status_code == 200, "no response with status 200");
  return response;
}

// The cost of a GET and of reading the response. The number of elements is
// appended to `url`.
CostOf GetAndRead(const std::string& url, Reader read) {
  return [=, client = std::make_shared<const HttpClient>()](int count) {
    return [=, full_url = url + std::to_string(count)] {
      return CpuSecondsOnFreshHeap([&] {
        Require(read(Get(*client, full_url), count),
                "the response was not read completely");
      });
    };
  };
}

// The cost of reading the response only.
CostOf Read(const std::string& url, Reader read) {
  return [=](int count) {
    return [=, response = Get(HttpClient(), url + std::to_string(count))] {
      return CpuSecondsOnFreshHeap([&] {
        Require(read(response, count), "the response was not read completely");
      });
    };
  };
}

/// @param bound  0: shown for comparison only.
Comparison Growth(const char* name, const char* measure, double bound,
                  const CostOf& cost) {
  return {.name = name,
          .measure = measure,
          .reference = "the same with 4,000",
          .unit = "s",
          .bound = bound,
          .cost = cost(40'000),
          .reference_cost =
              [cost_of_few = cost(4'000)] {
                double total = 0;
                for (int i = 0; i < 10; ++i) total += cost_of_few();
                return total / 10;
              },
          .pairs = 10};
}

void AddResponses(const std::string& bmc, std::vector<Comparison>& rows) {
  const std::string collection = "https://" + bmc + "/collections/";
  const std::string messages = "https://" + bmc + "/messages/";
  const Reader members = [](const Response& response, int count) {
    return ParseMemberPaths(response.body).size() ==
           static_cast<std::size_t>(count);
  };
  const Reader task = [](const Response& response, int) {
    return ExtractTaskUri(response.body, {}) == "/t/1";
  };
  const Reader parser = [](const Response& response, int) {
    return JsonPtr(cJSON_Parse(response.body.c_str())) != nullptr;
  };
  const Reader redacted = [](const Response& response, int) {
    return RedactResponse(response.body).size() == response.body.size();
  };
  rows.push_back(Growth("response/collection",
                        "GET and parsing of a collection of 40,000 members", 0,
                        GetAndRead(collection, members)));
  rows.push_back(Growth("response/messages",
                        "GET and parsing of 40,000 messages", 0,
                        GetAndRead(messages, task)));
  rows.push_back(Growth("response/collection_read",
                        "parsing of the collection only", 10,
                        Read(collection, members)));
  rows.push_back(Growth("response/messages_read",
                        "parsing of the messages only", 10,
                        Read(messages, task)));
  rows.push_back(Growth("response/parser", "`cJSON_Parse` of 40,000 messages",
                        0, Read(messages, parser)));
  rows.push_back(Growth("response/redact",
                        "redaction of 40,000 messages for the log", 10,
                        Read(messages, redacted)));
}

// Calls `line` `lines` times on each of `threads` threads.
double LinesCpu(int threads, int lines, const std::function<void()>& line) {
  return CpuSecondsOf([&] {
    std::vector<std::thread> writers;
    writers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      writers.emplace_back([&] {
        for (int j = 0; j < lines; ++j) line();
      });
    }
    for (auto& writer : writers) writer.join();
  });
}

void AddLogLines(const std::string& directory, std::vector<Comparison>& rows) {
  static const std::string component = "update";
  static const std::string message =
      "Trying upload URI: https://XXX.X.0.1/redfish/v1/UpdateService (1/5)";
  const auto library_logger =
      std::make_shared<Logger>(directory + "/log", LogLevel::INFO, false, true);
  const auto spdlog_logger =
      spdlog::basic_logger_mt(component, directory + "/spdlog");
  spdlog_logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%-7l] [%n] %v");
  spdlog_logger->flush_on(spdlog::level::info);
  for (const int threads : {1, 4}) {
    constexpr int kLines = 20'000;
    const int each = kLines / threads;
    rows.push_back(
        {.name = "log/threads:" + std::to_string(threads),
         .measure = "20,000 log lines on disk, " + std::to_string(threads) +
                    (threads == 1 ? " thread" : " threads"),
         .reference = "spdlog, flushed after each line",
         .unit = "s",
         .bound = 0.80,
         .cost =
             [=] {
               return LinesCpu(threads, each, [&] {
                 library_logger->LogInfo(component, message);
               });
             },
         .reference_cost =
             [=] {
               return LinesCpu(threads, each,
                               [&] { spdlog_logger->info(message); });
             },
         .pairs = 50});
  }
}

struct RepeatedText {
  const char* name;
  std::string_view unit;
};

// The cost of `call` for 1 MiB of each text, compared with 64 KiB.
void AddGrowth(const std::string& group, const std::string& measure,
               const std::vector<RepeatedText>& texts,
               std::string (*call)(const std::string&),
               std::vector<Comparison>& rows) {
  constexpr std::size_t kSmall = 1U << 16;
  constexpr std::size_t kLarge = 1U << 20;
  const auto cost = [call](const std::string& text) {
    const SilentErrors silent;
    return CpuSecondsOf([&] { benchmark::DoNotOptimize(call(text)); });
  };
  for (const auto& [name, unit] : texts) {
    rows.push_back(
        {.name = group + "/" + name,
         .measure = measure + " 1 MiB, the worst of " +
                    std::to_string(texts.size()) + " texts",
         .reference =
             "64 KiB; linear growth: 16 (worst: " + std::string(name) + ")",
         .unit = "s",
         .bound = 20,
         .cost = [=, text = Repeated(unit, kLarge)] { return cost(text); },
         .reference_cost =
             [=, text = Repeated(unit, kSmall)] {
               double total = 0;
               for (int i = 0; i < 16; ++i) total += cost(text);
               return total / 16;
             }});
  }
}

void AddMasking(std::vector<Comparison>& rows) {
  AddGrowth(
      "mask", "masking",
      {
          {"dots", "."},
          {"colons", ":"},
          {"plain", "Upload accepted, task created. "},
          {"ipv4", "10.0.0.5 "},
          {"ipv4_in_urls", "https://10.0.0.5/redfish/v1 "},
          {"versions", "2.10.0.1234 "},
          {"octets_without_end", "1."},
          {"ipv6", "fe80::1:2:3 "},
          {"ipv6_in_urls", "https://[2001:db8::1]/redfish/v1 "},
          {"ipv4_in_ipv6", "::ffff:10.0.0.5 "},
          {"groups_without_end", "1:"},
          {"group_too_long", "a:b:c:d:12345:"},
          {"group_no_hex", "1:2:3:4:g:"},
          {"times", "13:07:09 "},
      },
      [](const std::string& text) { return MaskIP(text); }, rows);
}

void AddRedaction(std::vector<Comparison>& rows) {
  AddGrowth("redact_uri", "redacting a URI of",
            {
                {"users", "user:s3cret@host/"},
                {"colons", ":"},
                {"backslashes", "\\"},
                {"secrets", "?key=&"},
                {"names", "$skiptoken&"},
            },
            RedactUri, rows);
  AddGrowth("redact_response", "redacting a response of",
            {
                {"passwords", R"({"Password":"s3cret"})"},
                {"names", R"("Password":)"},
                {"headers", R"("Token: )"},
                {"backslashes", "\\"},
                {"escaped_blanks", R"("Token":\n)"},
                {"links", "https://user:s3cret@host/?sig=1 "},
            },
            RedactResponse, rows);
}

// Rules with many URIs, task states and chassis names.
std::string LargeRules(std::size_t size) {
  std::ifstream file(QUORVANE_BENCH_RULES);
  const std::string rules{std::istreambuf_iterator<char>(file), {}};
  JsonPtr root = ParseJson(rules);
  Require(root != nullptr, "cannot read the rules");
  cJSON* update =
      cJSON_GetObjectItemCaseSensitive(root.get(), "firmware_update");
  cJSON* states = cJSON_GetObjectItemCaseSensitive(
      cJSON_GetObjectItemCaseSensitive(update, "task_monitoring"),
      "task_states");
  cJSON* uris = cJSON_GetObjectItemCaseSensitive(update, "inventory_uri");
  cJSON* chassis = AddArray(root.get(), "chassis_name_mappings");
  constexpr std::size_t kBytesPerRound =
      212;  // bytes that each round adds, approximately
  for (std::size_t i = 0; i < (size - rules.size()) / kBytesPerRound; ++i) {
    const std::string number = std::to_string(i);
    AddString(states, ("State" + number).c_str(), "continue_polling");
    cJSON_AddItemToArray(
        uris,
        cJSON_CreateString(("/redfish/v1/UpdateService/" + number).c_str()));
    cJSON* mapping = AppendObject(chassis);
    AddString(mapping, "source_pattern", "Example Server " + number);
    AddString(mapping, "normalized_name", "example-" + number);
    AddBool(mapping, "check_model", true);
    AddString(mapping, "model_pattern", "EX-" + number);
  }
  return PrintJson(root.get());
}

void AddRules(const std::string& directory, std::vector<Comparison>& rows) {
  const std::string text = LargeRules(1U << 20);
  const std::string path = directory + "/rules.json";
  Require(SaveDocument("bench", path, text), "cannot write the rules");
  const auto load = [path] {
    Require(!LoadConfig(path).inventory_uri.empty(), "no rules");
  };
  const auto parse = [text] {
    const JsonPtr tree(cJSON_Parse(text.c_str()));
    Require(tree != nullptr, "invalid JSON");
  };
  const auto add = [&](const char* name, const char* measure, auto cpu) {
    rows.push_back({.name = name,
                    .measure = measure,
                    .reference = "`cJSON_Parse` of its text",
                    .unit = "s",
                    .bound = 2.2,
                    .cost = [=] { return cpu(load); },
                    .reference_cost = [=] { return cpu(parse); },
                    .pairs = 20});
  };
  add("rules/repeated", "loading a rules file of 1 MiB, repeatedly",
      CpuSecondsOf);
  add("rules/first", "loading a rules file of 1 MiB, fresh heap",
      CpuSecondsOnFreshHeap);
}

}  // namespace

std::vector<Comparison> TextComparisons(const std::string& directory,
                                        const std::string& bmc) {
  std::vector<Comparison> rows;
  // The rules come first: the others fragment the heap, which slows down the
  // parser (the reference) and would make the library look better.
  AddRules(directory, rows);
  AddResponses(bmc, rows);
  AddLogLines(directory, rows);
  AddMasking(rows);
  AddRedaction(rows);
  return rows;
}

}  // namespace quorvane::bench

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

void Require(bool held, const char* what) {
  if (!held) throw std::runtime_error(what);
}

// Standard error to nowhere for a while: it is told of every odd address.
class SilentErrors {
 public:
  SilentErrors() : kept_(dup(STDERR_FILENO)) {
    const Descriptor nowhere(open("/dev/null", O_WRONLY | O_CLOEXEC));
    dup2(nowhere.get(), STDERR_FILENO);
  }
  ~SilentErrors() { dup2(kept_.get(), STDERR_FILENO); }
  SilentErrors(const SilentErrors&) = delete;
  SilentErrors& operator=(const SilentErrors&) = delete;

 private:
  Descriptor kept_;
};

// As in a process that does it for the first time: what an earlier document
// left of the heap is in pieces, and a new tree would lie scattered over them.
double CpuSecondsAfresh(const std::function<void()>& call) {
  malloc_trim(0);
  return CpuSecondsOf(call);
}

std::string Repeated(std::string_view unit, std::size_t size) {
  std::string text;
  while (text.size() < size) text += unit;
  text.resize(size);
  return text;
}

// Looks at an answer of so many elements; false: not all were found.
using Reader = bool (*)(const Response&, int);

// A cost by the number of elements.
using CostOf = std::function<Cost(int)>;

Response Get(const HttpClient& client, const std::string& url) {
  Response answer = client.get(url, {}, 0, "admin", "password", "basic");
  Require(answer.status_code == 200, "no answer");
  return answer;
}

// What asking for the resource and reading the answer costs; `url` lacks the
// number.
CostOf GetAndRead(const std::string& url, Reader read) {
  return [=, client = std::make_shared<const HttpClient>()](int count) {
    return [=, whole_url = url + std::to_string(count)] {
      return CpuSecondsAfresh([&] {
        Require(read(Get(*client, whole_url), count), "not read whole");
      });
    };
  };
}

// What reading alone costs.
CostOf Read(const std::string& url, Reader read) {
  return [=](int count) {
    return [=, answer = Get(HttpClient(), url + std::to_string(count))] {
      return CpuSecondsAfresh(
          [&] { Require(read(answer, count), "not read whole"); });
    };
  };
}

/// @param bound  0: shown for comparison only.
Comparison Growth(const char* name, const char* measure, double bound,
                  const CostOf& cost) {
  return {.name = name,
          .measure = measure,
          .reference = "of 4,000",
          .unit = "s",
          .bound = bound,
          .cost = cost(40'000),
          .reference_cost =
              [few = cost(4'000)] {
                double all = 0;
                for (int i = 0; i < 10; ++i) all += few();
                return all / 10;
              },
          .pairs = 10};
}

void AddAnswers(const std::string& bmc, std::vector<Comparison>& rows) {
  const std::string collection = "https://" + bmc + "/collections/";
  const std::string messages = "https://" + bmc + "/messages/";
  const Reader members = [](const Response& answer, int count) {
    return ParseMemberPaths(answer.body).size() ==
           static_cast<std::size_t>(count);
  };
  const Reader task = [](const Response& answer, int) {
    return ExtractTaskUri(answer.body, {}) == "/t/1";
  };
  const Reader parser = [](const Response& answer, int) {
    return JsonPtr(cJSON_Parse(answer.body.c_str())) != nullptr;
  };
  const Reader redacted = [](const Response& answer, int) {
    return RedactResponse(answer.body).size() == answer.body.size();
  };
  rows.push_back(Growth("answer/collection",
                        "GET of a collection of 40,000 members, and its paths",
                        0, GetAndRead(collection, members)));
  rows.push_back(Growth("answer/messages",
                        "GET of 40,000 Messages, and the task in them", 0,
                        GetAndRead(messages, task)));
  rows.push_back(Growth("answer/collection_read",
                        "the paths alone, without the GET", 10,
                        Read(collection, members)));
  rows.push_back(Growth("answer/messages_read",
                        "the task alone, without the GET", 10,
                        Read(messages, task)));
  rows.push_back(Growth("answer/parser",
                        "`cJSON_Parse` alone of 40,000 Messages", 0,
                        Read(messages, parser)));
  rows.push_back(Growth("answer/redact", "40,000 Messages made fit for the log",
                        10, Read(messages, redacted)));
}

// `lines` times `line` on each of `threads` threads.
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

void AddLogLines(const std::string& folder, std::vector<Comparison>& rows) {
  static const std::string component = "update";
  static const std::string message =
      "Trying upload URI: https://XXX.X.0.1/redfish/v1/UpdateService (1/5)";
  const auto ours =
      std::make_shared<Logger>(folder + "/log", LogLevel::INFO, false, true);
  const auto theirs = spdlog::basic_logger_mt(component, folder + "/spdlog");
  theirs->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%-7l] [%n] %v");
  theirs->flush_on(spdlog::level::info);
  for (const int threads : {1, 4}) {
    constexpr int kLines = 20'000;
    const int each = kLines / threads;
    rows.push_back(
        {.name = "log/threads:" + std::to_string(threads),
         .measure = "20,000 log lines on disk, " + std::to_string(threads) +
                    (threads == 1 ? " thread" : " threads"),
         .reference = "spdlog, flushed after each",
         .unit = "s",
         .bound = 0.80,
         .cost =
             [=] {
               return LinesCpu(threads, each,
                               [&] { ours->LogInfo(component, message); });
             },
         .reference_cost =
             [=] {
               return LinesCpu(threads, each, [&] { theirs->info(message); });
             },
         .pairs = 50});
  }
}

struct RepeatedText {
  const char* name;
  std::string_view unit;
};

// What `call` costs for 1 MiB of each text, beside 64 KiB of it.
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
             "64 KiB of it; 16 is linear (worst: " + std::string(name) + ")",
         .unit = "s",
         .bound = 20,
         .cost = [=, text = Repeated(unit, kLarge)] { return cost(text); },
         .reference_cost =
             [=, text = Repeated(unit, kSmall)] {
               double all = 0;
               for (int i = 0; i < 16; ++i) all += cost(text);
               return all / 16;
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
  AddGrowth("redact_answer", "redacting an answer of",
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

// Rules that grow where rules do: in URIs, states and chassis names.
std::string LargeRules(std::size_t size) {
  std::ifstream file(QUORVANE_BENCH_RULES);
  const std::string rules{std::istreambuf_iterator<char>(file), {}};
  JsonPtr root = ParseJson(rules);
  Require(root != nullptr, "the rules cannot be read");
  cJSON* update =
      cJSON_GetObjectItemCaseSensitive(root.get(), "firmware_update");
  cJSON* states = cJSON_GetObjectItemCaseSensitive(
      cJSON_GetObjectItemCaseSensitive(update, "task_monitoring"),
      "task_states");
  cJSON* uris = cJSON_GetObjectItemCaseSensitive(update, "inventory_uri");
  cJSON* chassis = AddArray(root.get(), "chassis_name_mappings");
  constexpr std::size_t kRound = 212;  // bytes that each adds, about
  for (std::size_t i = 0; i < (size - rules.size()) / kRound; ++i) {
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

void AddRules(const std::string& folder, std::vector<Comparison>& rows) {
  const std::string text = LargeRules(1U << 20);
  const std::string path = folder + "/rules.json";
  Require(SaveDocument("bench", path, text), "the rules cannot be written");
  const auto load = [path] {
    Require(!LoadConfig(path).inventory_uri.empty(), "no rules");
  };
  const auto parse = [text] {
    const JsonPtr tree(cJSON_Parse(text.c_str()));
    Require(tree != nullptr, "no JSON");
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
  add("rules/again", "a rules file of 1 MiB, over and over", CpuSecondsOf);
  add("rules/first", "a rules file of 1 MiB, the first time", CpuSecondsAfresh);
}

}  // namespace

std::vector<Comparison> TextComparisons(const std::string& folder,
                                        const std::string& bmc) {
  std::vector<Comparison> rows;
  // First, over and over: the parser is the slower for what the others leave of
  // the heap, which would flatter the library.
  AddRules(folder, rows);
  AddAnswers(bmc, rows);
  AddLogLines(folder, rows);
  AddMasking(rows);
  AddRedaction(rows);
  return rows;
}

}  // namespace quorvane::bench

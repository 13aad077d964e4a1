// SPDX-License-Identifier: Apache-2.0
// The log: format and destination of its lines, the location of its file,
// masking of addresses, and redaction of secrets.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "logging/location.h"
#include "logging/mask.h"
#include "logging/redact.h"
#include "support/file.h"
#include "tests/support/fixture.h"

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;
using testing::HasSubstr;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Replaces each valid time stamp by "[T]".
std::string WithoutTimes(const std::string& text) {
  static const std::regex stamp(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\])");
  return std::regex_replace(text, stamp, "[T]");
}

std::string Started(const std::string& level, const std::string& path) {
  return "\n[T] [INFO   ] [logger] === Logger initialised  level=" + level +
         " path=" + path + " ===\n";
}
const std::string kEnded = "[T] [INFO   ] [logger] === Logger shutdown ===\n";

// The output of `run`.
struct Console {
  std::string out, err;
};
Console ConsoleOf(const std::function<void()>& run) {
  CaptureStdout();
  CaptureStderr();
  run();
  return {WithoutTimes(GetCapturedStdout()), WithoutTimes(GetCapturedStderr())};
}

constexpr const char* kDebugAndInfo =
    "[T] [DEBUG  ] [http] d\n[T] [INFO   ] [update] i\n";
constexpr const char* kWarningAndError =
    "[T] [WARNING] w\n[T] [ERROR  ] [config] e\n  [more] %s\n";
void WriteOneOfEach(Logger& logger) {
  logger.LogDebug("http", "d");
  logger.LogInfo("update", "i");
  logger.LogWarning("", "w");
  logger.LogError("config", "e\n  [more] %s");
}

class LoggerFile : public testing::Test {
 protected:
  TempDirectory directory;
  std::string path = directory.path() + "/log.txt";
  std::string bad_path = directory.path() + "/log.txt/no-directory";
};

TEST_F(LoggerFile, AppendsLinesToExistingFile) {
  static_cast<void>(directory.Write("log.txt", "old\n"));
  const Console console = ConsoleOf([&] {
    Logger logger(path, LogLevel::DEBUG, false, true);
    EXPECT_TRUE(logger.IsInitialized());
    EXPECT_EQ(logger.GetLogPath(), path);
    WriteOneOfEach(logger);
    // The file contains the line at once.
    EXPECT_THAT(ReadAll(path), HasSubstr("[more]"));
    logger.SetLogLevel(LogLevel::WARNING);
    WriteOneOfEach(logger);
  });
  EXPECT_EQ(console.out + console.err, "");
  EXPECT_EQ(WithoutTimes(ReadAll(path)), "old\n" + Started("DEBUG  ", path) +
                                             kDebugAndInfo + kWarningAndError +
                                             kWarningAndError + kEnded);
}

TEST_F(LoggerFile, AcceptsUnknownLevel) {
  static_cast<void>(Logger(path, static_cast<LogLevel>(9), false, true));
  EXPECT_EQ(WithoutTimes(ReadAll(path)), Started("UNKNOWN", path) + kEnded);
}

TEST_F(LoggerFile, IsCopiedToConsoleOnRequest) {
  const Console console = ConsoleOf([&] {
    Logger logger(path, LogLevel::DEBUG, true, true);
    WriteOneOfEach(logger);
  });
  EXPECT_EQ(console.out, kDebugAndInfo);
  EXPECT_EQ(console.err, kWarningAndError);
}

TEST_F(LoggerFile, UsesConsoleIfItCannotBeOpened) {
  static_cast<void>(directory.Write("log.txt", "a file, not a directory"));
  for (const bool console_output : {false, true}) {
    const Console console = ConsoleOf([&] {
      Logger logger(bad_path, LogLevel::DEBUG, console_output, true);
      EXPECT_FALSE(logger.IsInitialized());
      EXPECT_EQ(logger.GetLogPath(), bad_path);
      WriteOneOfEach(logger);
    });
    EXPECT_EQ(console.out, kDebugAndInfo);
    EXPECT_EQ(console.err, "[logger] Failed to open log file: " + bad_path +
                               "\n" + kWarningAndError);
  }
  const Console checked = ConsoleOf([&] {
    EXPECT_FALSE(InitLogger(bad_path));
    LogInfo("update", "i");
    ShutdownLogger();
  });
  EXPECT_EQ(checked.out, "[T] [INFO   ] [update] i\n");
}

TEST_F(LoggerFile, IsPrivateAndNotInherited) {
  const mode_t before = umask(0);
  const Logger logger(path, LogLevel::INFO, false, true);
  umask(before);
  struct stat found {};
  ASSERT_EQ(stat(path.c_str(), &found), 0);
  EXPECT_EQ(found.st_mode & 07777, 0640);
  int descriptors = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored) != path) continue;
    ++descriptors;
    const int fd = std::stoi(entry.path().filename());
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_APPEND, 0);
  }
  EXPECT_EQ(descriptors, 1);
}

TEST_F(LoggerFile, ContainsLocalTime) {
  const std::time_t before = std::time(nullptr);
  { const Logger logger(path, LogLevel::INFO, false, true); }
  std::tm time{};
  ASSERT_NE(strptime(ReadAll(path).c_str(), "\n[%Y-%m-%d %T.", &time), nullptr);
  time.tm_isdst = -1;
  const std::time_t stamped = mktime(&time);
  EXPECT_GE(stamped, before);
  // Not time(), whose clock may be a tick behind.
  EXPECT_LE(stamped, system_clock::to_time_t(system_clock::now()));
}

TEST_F(LoggerFile, CanBeReplacedAndEnded) {
  LogDebug("update", "dropped: there is no logger");
  EXPECT_EQ(GetLogPath(), "");
  EXPECT_EQ(GetThreadLogger(), nullptr);
  SetLogLevel(LogLevel::DEBUG);
  ShutdownLogger();

  ASSERT_TRUE(InitLogger(path, LogLevel::ERROR, false, true));
  EXPECT_EQ(GetLogPath(), path);
  LogWarning("update", "below");
  SetLogLevel(LogLevel::DEBUG);
  LogDebug("update", "kept");
  Logger own(directory.path() + "/own", LogLevel::INFO, false, true);
  SetThreadLogger(&own);  // takes precedence over that of the process
  EXPECT_EQ(GetThreadLogger(), &own);
  EXPECT_EQ(GetLogPath(), path);
  LogError("update", "not here");
  SetThreadLogger(nullptr);
  ASSERT_TRUE(InitLogger(path, LogLevel::INFO, false, true));
  std::thread([] { LogInfo("update", "from any thread"); }).join();
  ShutdownLogger();
  LogError("update", "dropped: it has ended");
  EXPECT_EQ(GetThreadLogger(), nullptr);
  EXPECT_EQ(WithoutTimes(ReadAll(path)),
            Started("ERROR  ", path) + "[T] [DEBUG  ] [update] kept\n" +
                Started("INFO   ", path) + kEnded +
                "[T] [INFO   ] [update] from any thread\n" + kEnded);
}

TEST_F(LoggerFile, IsNotEndedByExit) {
  ASSERT_TRUE(InitLogger(path, LogLevel::INFO, false, true));
  const auto log_until_exit = [] {
    std::thread([] {
      for (;;) LogInfo("update", "-");
    }).detach();
    std::exit(0);
  };
  EXPECT_EXIT(log_until_exit(), testing::ExitedWithCode(0), "");
  ShutdownLogger();
  const std::string log = WithoutTimes(ReadAll(path));
  EXPECT_EQ(log.find(kEnded),
            log.size() - kEnded.size());  // of the parent process only
}

TEST_F(LoggerFile, StartsNewLineAfterPartialLine) {
  const Console console = ConsoleOf([&] {
    Logger logger(path, LogLevel::INFO, false, true);
    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    const rlimit one_byte_more = {fs::file_size(path) + 1, previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &one_byte_more);
    logger.LogInfo("", "cut short");
    logger.LogInfo("", "rejected");  // with SIGXFSZ
    setrlimit(RLIMIT_FSIZE, &previous);
    logger.LogInfo("", "whole");
  });
  EXPECT_EQ(console.out, "[T] [INFO   ] cut short\n[T] [INFO   ] rejected\n");
  EXPECT_EQ(WithoutTimes(ReadAll(path)),
            Started("INFO   ", path) + "[\n[T] [INFO   ] whole\n" + kEnded);
}

TEST_F(LoggerFile, DoesNotChangeSignalsOfHost) {
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  Descriptor reader(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  Logger logger(path, LogLevel::INFO, false, true);
  ASSERT_TRUE(logger.IsInitialized());
  reader.Close();
  sigset_t sigpipe{};
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  const auto is_pending = [] {
    sigset_t pending{};
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
  };
  const Console console = ConsoleOf([&] {
    logger.LogInfo("", "not blocked");
    pthread_sigmask(SIG_BLOCK, &sigpipe, nullptr);
    logger.LogInfo("", "blocked");
    EXPECT_FALSE(is_pending());
    raise(SIGPIPE);
    logger.LogInfo("", "pending");
    EXPECT_TRUE(is_pending());
  });
  EXPECT_EQ(console.out,
            "[T] [INFO   ] not blocked\n[T] [INFO   ] blocked\n"
            "[T] [INFO   ] pending\n");
  int signal = 0;
  EXPECT_EQ(sigwait(&sigpipe, &signal), 0);
  pthread_sigmask(SIG_UNBLOCK, &sigpipe, nullptr);
}

// The location of the file, in a private directory.
class LogLocation : public testing::Test {
 protected:
  LogLocation() : umask_(umask(0)) {}
  ~LogLocation() override { umask(umask_); }

  std::string In(const std::string& name) const {
    return directory.path() + "/" + name;
  }
  void MakeDirectory(const std::string& name, mode_t mode) const {
    fs::create_directory(In(name));
    chmod(In(name).c_str(), mode);
  }
  void Link(const std::string& target, const std::string& name) const {
    fs::create_symlink(target, In(name));
  }

  TempDirectory directory;

 private:
  mode_t umask_;
};

constexpr const char* kSymlink =
    "[logger] SECURITY: Log directory is a symlink: ";
constexpr const char* kOwner =
    "[logger] SECURITY: Log directory has untrusted owner: ";
constexpr const char* kOpenToAll =
    "[logger] SECURITY: Log directory has insecure permissions (untrusted "
    "write access): ";
constexpr const char* kNotMade = "[logger] Failed to create log directory: ";
constexpr const char* kFileLink = "[logger] SECURITY: Log file is a symlink: ";

TEST_F(LogLocation, MustBeWritableOnlyByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make root's directories";
  MakeDirectory("private", 0755);
  MakeDirectory("group", 0775);
  MakeDirectory("all", 0777);
  MakeDirectory("sticky", 01777);
  MakeDirectory("user", 0755);
  ASSERT_EQ(chown(In("user").c_str(), 65534, 0), 0);
  Link("private", "link");
  Link("all", "link_to_all");
  static_cast<void>(directory.Write("file", ""));
  Link(In("file"), "private/to_file");
  Link("/dev/null", "private/to_device");
  Link(In("nothing"), "private/to_nothing");

  struct Case {
    const char *path, *error, *error_path;
  };
  for (const Case& row : std::vector<Case>{
           {"private/log", "", ""},
           {"group/log", "", ""},
           {"private/new/and/newer/log", "", ""},
           {"private/to_nothing", "", ""},
           {"all/log", kOpenToAll, "all"},
           {"sticky/log", kOpenToAll, "sticky"},
           {"user/log", kOwner, "user"},
           {"link/log", kSymlink, "link"},
           {"link_to_all/log", kSymlink, "link_to_all"},
           {"link//log", kSymlink, "link"},
           {"all\\log", kOpenToAll, "all"},
           {"all/new\\log", kOpenToAll, "all"},
           {"file/log", kNotMade, "file"},
           {"file/below/log", kNotMade, "file/below"},
           {"private/to_file", kFileLink, "private/to_file"},
           {"private/to_device", kFileLink, "private/to_device"}}) {
    SCOPED_TRACE(row.path);
    const std::string expected =
        *row.error == '\0' ? "" : row.error + In(row.error_path);
    EXPECT_EQ(CheckLogLocation(In(row.path)), expected);
    const Console console = ConsoleOf([&] {
      Logger logger(In(row.path), LogLevel::INFO, false, false);
      EXPECT_EQ(logger.IsInitialized(), expected.empty());
    });
    EXPECT_EQ(console.err, expected.empty() ? "" : expected + "\n");
  }
  for (const char* made : {"private/new", "private/new/and/newer"}) {
    struct stat found {};
    ASSERT_EQ(stat(In(made).c_str(), &found), 0);
    EXPECT_EQ(found.st_mode & 07777, 0750) << made;
  }
  EXPECT_EQ(ReadAll(In("file")), "");
}

TEST_F(LogLocation, IsNotTrustedIfOwnedByUser) {
  if (geteuid() == 0) GTEST_SKIP() << "root's own directories are trusted";
  EXPECT_EQ(CheckLogLocation(In("log")), kOwner + directory.path());
}

TEST_F(LogLocation, DefaultsToRootOrCurrentDirectory) {
  EXPECT_EQ(CheckLogLocation("/quorvane-test-none"), "");
  const fs::path before = fs::current_path();
  MakeDirectory("all", 0777);
  fs::current_path(In("all"));
  for (const char* path : {"log", "\\log"}) {
    EXPECT_THAT(CheckLogLocation(path), HasSubstr("SECURITY: Log directory"));
  }
  fs::current_path(before);
}

TEST_F(LogLocation, DoesNotMakeLoggerThrow) {
  const std::string endless(5000, 'n');
  for (const std::string& path :
       {endless, In(endless) + "/log", std::string("/"), directory.path()}) {
    const Console console = ConsoleOf([&] {
      const Logger logger(path, LogLevel::INFO, false, false);
      EXPECT_FALSE(logger.IsInitialized());
    });
    EXPECT_THAT(console.err, testing::StartsWith("[logger] "));
  }
}

#define BAD_V4 "[MaskIP] Skipping invalid IPv4 address"
#define BAD_V6 "[MaskIP] Skipping invalid IPv6 adress"

TEST(Masking, MasksStartOfAddresses) {
  struct Case {
    const char *text, *masked;
    const char* reported = "";  // on standard error; null: not checked
  };
  for (const Case& row : std::vector<Case>{
           {"", ""},
           {"1.2.3 a:b:c", "1.2.3 a:b:c"},
           {"https://10.0.0.5:8443/redfish", "https://XX.X.0.5:8443/redfish"},
           {"1.2.3.4 to 22.33.44.55,6.7.8.9", "X.X.3.4 to XX.XX.44.55,X.X.8.9"},
           {"bmc-192.168.1.20", "bmc-XXX.XXX.1.20"},
           {"1.2.3.4.5", "X.X.3.4.5"},
           {"255.255.255.255 0.0.0.0", "XXX.XXX.255.255 X.X.0.0"},
           {"1.2.3.256", "1.2.3.256", BAD_V4 "0\n"},
           {"1.256.3.4", "1.256.3.4", BAD_V4 "0\n"},
           {"1.2.256.4", "1.2.256.4", BAD_V4 "0\n"},
           {"1234.1.2.3", "1234.1.2.3", BAD_V4 "0\n"},
           {"999.1.2.3.4", "999.X.X.3.4", BAD_V4 "0\n"},
           {".1.2.3", ".1.2.3", BAD_V4 "0\n"},
           {"a.1.2.3", "a.1.2.3", BAD_V4 "0\n"},
           {"1.2.3.x", "1.2.3.x", nullptr},
           {"1.99999999999999999999.3.4", "1.99999999999999999999.3.4",
            nullptr},
           {"1. 2.3.4", "1. 2.3.4", nullptr},
           {"a.b.c.d.e", "a.b.c.d.e", BAD_V4 "0\n" BAD_V4 "2\n"},
           {"2001:dB8:1:2:3:4:5:6", "_____________3:4:5:6"},
           {"fe80::a:b", "_________"},
           {" fe80::a:b:c!", " __________c!"},
           {"fe80::a0 fe80::1:2", "fe80::a0 _________",
            BAD_V6 "0\n" BAD_V6 "5\n"},
           {"1:2:3:4:5:6:7:8,a:b:c:d:e:f:1:2",
            "________5:6:7:8,________e:f:1:2"},
           {"12345:6:7:8:9", "12345:_______", BAD_V6 "0\n"},
           {"g:1:2:3", "g:1:2:3", BAD_V6 "0\n"},
           {"https://[2001:db8:1:2:3:4:5:6]:443/x",
            "https://[_____________3:4:5:6]:443/x", nullptr},
           {"https://[fe80::1]/a", "https://[_______]/a", nullptr},
           {"https://[::1]:8443/", "https://[___]:8443/", nullptr},
           {"[fe80::1]:443", "[_______]:443", nullptr},
           {"[fe80::1] 1:2:3:4:5:6:7:8", "[_______] ________5:6:7:8",
            nullptr}}) {
    CaptureStderr();
    EXPECT_EQ(MaskIP(row.text), row.masked);
    const std::string reported = GetCapturedStderr();
    if (row.reported == nullptr) continue;
    EXPECT_EQ(reported, row.reported) << row.text;
  }
}

// A text that counts the characters that are read.
class CountedText {
 public:
  CountedText(std::string_view text, std::size_t& reads)
      : text_(text), reads_(&reads) {}
  std::size_t size() const { return text_.size(); }
  char operator[](std::size_t at) const {
    ++*reads_;
    return text_[at];
  }
  CountedText substr(std::size_t at, std::size_t count) const {
    return {text_.substr(at, count), *reads_};
  }
  std::size_t find(char c, std::size_t from) const {
    const std::size_t found = text_.find(c, from);
    *reads_ += std::min(found, text_.size()) - std::min(from, text_.size()) + 1;
    return found;
  }

 private:
  std::string_view text_;
  std::size_t* reads_;
};

// Texts that repeat each combination of up to three of these characters, with
// several endings.
TEST(Masking, IsLinear) {
  constexpr std::size_t kLength = 512;
  std::vector<std::string> units = {""};
  for (std::size_t i = 0; units[i].size() < 3; ++i) {
    for (const char c : {'1', '.', ':', 'g', ' ', '['}) {
      units.push_back(units[i] + c);
    }
  }
  units.erase(units.begin());
  units.insert(units.end(), {"10.0.0.5 ", "fe80::1:2:3 ", "2.10.0.1234 ",
                             "https://[2001:db8::1]/", "a:b:c:d:12345:",
                             "1:2:3:4:g:", "1:2:3:4:5:6:7:8,"});
  std::pair<std::size_t, std::string> most;
  CaptureStderr();
  for (const std::string& unit : units) {
    std::string text;
    while (text.size() < kLength) text += unit;
    for (const char* end : {"", "g", ".1.1.1", "::]"}) {
      std::size_t reads = 0;
      const std::string whole = text + end;
      std::string masked = whole;
      mask::MaskAddresses(CountedText(whole, reads), masked);
      most = std::max(most, {reads, unit + " ... " + end});
    }
  }
  static_cast<void>(GetCapturedStderr());
  EXPECT_LE(most.first, 16 * kLength) << most.second;
}

TEST(RedactResponse, HidesSecrets) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"Password":"s3cret","a":"b"})",
       R"({"Password":"<REDACTED>","a":"b"})"},
      {"\"Password\" :\n\t\"s3\\\"cret\"}",
       "\"Password\" :\n\t\"<REDACTED>\"}"},
      {R"({"JsonBody":"{\"Password\":\"s3\\\"cret\",\"a\":\"b\"}"})",
       R"({"JsonBody":"{\"Password\":\"<REDACTED>\",\"a\":\"b\"}"})"},
      // Indented JSON in a string.
      {R"({"JsonBody":"{\n\t\"Password\":\t\"s3cret\"}"})",
       R"({"JsonBody":"{\n\t\"Password\":\t\"<REDACTED>\"}"})"},
      {R"({"Password":"one"}{"Password":"two)",
       R"({"Password":"<REDACTED>"}{"Password":"<REDACTED>)"},
      {R"({"Password":null,"PasswordPolicy":"x","b":"Password"})",
       R"({"Password":null,"PasswordPolicy":"x","b":"Password"})"},
      // A secret that ends with a backslash.
      {R"({"Password":"s3\\","b":"{\"Password\":\"s3\\\\\",\"c\":\"d\"}"})",
       R"({"Password":"<REDACTED>","b":"{\"Password\":\"<REDACTED>\",)"
       R"(\"c\":\"d\"}"})"},
      // Escaped names and quotes.
      {R"({"Pass\u0077ord":"s3","b":"{\"\\u0050assword\":\"s3\"}"})",
       R"({"Pass\u0077ord":"<REDACTED>",)"
       R"("b":"{\"\\u0050assword\":\"<REDACTED>\"}"})"},
      {R"({"b":"{\u0022Password\u0022:\u0022s3\\\u0022cret\u0022}"})",
       R"({"b":"{\u0022Password\u0022:\u0022<REDACTED>\u0022}"})"},
      // Other names of secrets.
      {R"({"password":"s","SessionToken":"s","PrivateKey":"s","Key":"k"})",
       R"({"password":"<REDACTED>","SessionToken":"<REDACTED>",)"
       R"("PrivateKey":"<REDACTED>","Key":"k"})"},
      {R"(["X-Auth-Token: s3","Authorization: Digest a=\"s3\"","Accept: a"])",
       R"(["X-Auth-Token:<REDACTED>","Authorization:<REDACTED>","Accept: a"])"},
      // Links.
      {R"({"Message":"The value 'https://u:s3@h/a' or\nftp:\/\/u:s3@h at 1:2"})",
       R"({"Message":"The value 'https://u:<REDACTED>@h/a' or\nftp:<REDACTED>@h at 1:2"})"},
      {R"({"@odata.id":"/a?$skiptoken=1","b":"//h/?sig=s3\u0026c=d e?f=g"})",
       R"({"@odata.id":"/a?$skiptoken=1","b":"//h/?sig=<REDACTED> e?f=g"})"},
      {R"({"Members@odata.count":1,"At":"12:30:00Z","By":"root@host"})",
       R"({"Members@odata.count":1,"At":"12:30:00Z","By":"root@host"})"},
      {"Password", "Password"},
      {"", ""}};
  for (const auto& [body, logged] : cases) {
    EXPECT_EQ(RedactResponse(body), logged);
  }
}

TEST(UriForLog, HidesPasswordsAndAddresses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://user:s3cret@192.0.2.7/a",
       "https://user:<REDACTED>@XXX.X.2.7/a"},
      {"https://:s3cret@host", "https://:<REDACTED>@host"},
      // Characters that should be percent-encoded.
      {"https://user:s3:c@ret@host/a", "https://user:<REDACTED>@host/a"},
      {"https://user:s3c@r/et@host/a", "https://user:<REDACTED>@host/a"},
      {"https://user:/s3cret@host/a", "https://user:<REDACTED>@host/a"},
      {"https://user:80/s3cret@host/a", "https://user:<REDACTED>@host/a"},
      {"https://user:s3 c\"ret@host/a", "https://user:<REDACTED>@host/a"},
      {"https://group/user:s3cret@host", "https://group/user:<REDACTED>@host"},
      // Percent-encoded characters that should not be.
      {"https://user%3As3cret%40host/a", "https://user%3A<REDACTED>%40host/a"},
      // No password.
      {"https://user@host:80/a", "https://user@host:80/a"},
      {"https://host:80/a", "https://host:80/a"},
      {"https://host/a@b", "https://host/a@b"},
      {"https://192.0.2.7:443/a@b", "https://XXX.X.2.7:443/a@b"},
      {"https://[2001:db8::1]:443/a@b", "https://[___________]:443/a@b"},
      {"/redfish/v1/a@b", "/redfish/v1/a@b"},
      // It may be a password.
      {"https://192.0.2.7 https://u:s3@h",
       "https://XXX.X.2.7 https:<REDACTED>@h"},
      {"https://[u:s3cret]@host/a", "https://[u:<REDACTED>@host/a"},
      {"/redfish/v1/a:b@c", "/redfish/v1/a:<REDACTED>@c"},
      // Other schemes, no scheme, and text before the URI.
      {" https://user:s3cret@host/a", " https://user:<REDACTED>@host/a"},
      {"\"HTTPS://user:s3cret@host/a", "\"HTTPS://user:<REDACTED>@host/a"},
      {"<https://user:s3cret@host/a>", "<https://user:<REDACTED>@host/a>"},
      {"=https://user:s3cret@host/a", "=https:<REDACTED>@host/a"},
      {"o_em://user:s3cret@host/a", "o_em:<REDACTED>@host/a"},
      {"user:s3cret@host/a", "user:<REDACTED>@host/a"},
      {"user:/s3cret@host/a", "user:<REDACTED>@host/a"},
      {"//user:s3cret@host/a", "//user:<REDACTED>@host/a"},
      {"http:/user:s3cret@host/a", "http:/user:<REDACTED>@host/a"},
      {"user:s3cret@host/a?n=http://x", "user:<REDACTED>@host/a?n=http://x"},
      // Signed links of a share.
      {"https://host/a?v=1&Sig=s3c/r#et&e=2",
       "https://host/a?v=1&Sig=<REDACTED>&e=2"},
      {"/a?v=1;access_token=s3;cret", "/a?v=1;access_token=<REDACTED>"},
      {"/a?n=%2Fb%3Ftoken%3Ds3&c=d", "/a?n=%2Fb%3Ftoken%3D<REDACTED>&c=d"},
      {"//u:s3@h?secret=&x=key#key=s3",
       "//u:<REDACTED>@h?secret=<REDACTED>&x=key#key=<REDACTED>"},
      {"/token=a?", "/token=a?"},
      {"", ""},
  };
  for (const auto& [uri, shown] : cases) EXPECT_EQ(UriForLog(uri), shown);
}

TEST(RedactUri, HidesOnlySecretParameters) {
  for (const std::string secret :
       {"sig", "X-Amz-Signature", "sharedaccesssignature", "accessToken",
        "AWSAccessKeyId", "apikey", "APIkey", "SASKey", "authToken", "user.pwd",
        "key2", "keys", "to%6ben", "download%54oken", "PASSWORD"}) {
    EXPECT_EQ(RedactUri("/a?" + secret + "=s3&b=c"),
              "/a?" + secret + "=<REDACTED>&b=c");
  }
  for (const std::string plain :
       {"$skiptoken", "skipToken", "$deltatoken", "design", "monkey", "keyword",
        "author", "compass", "assign", "$filter", "only"}) {
    EXPECT_EQ(RedactUri("/a?" + plain + "=b"), "/a?" + plain + "=b");
  }
}

}  // namespace
}  // namespace quorvane::test

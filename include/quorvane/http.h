// SPDX-License-Identifier: Apache-2.0
/// @file
/// Blocking HTTPS requests to a BMC (RFC 9110).
#ifndef QUORVANE_HTTP_H_
#define QUORVANE_HTTP_H_

#include <string>
#include <utility>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

/// One HTTP exchange as it ended. Plain values, owned by whoever holds a copy.
class QUORVANE_EXPORT Response {
 public:
  Response() = default;
  Response(const Response&) = default;
  Response& operator=(const Response&) = default;
  Response(Response&&) noexcept = default;
  Response& operator=(Response&&) noexcept = default;
  ~Response();

  long status_code = 0;      ///< RFC 9110, section 15; 0: no answer arrived.
  std::string body;          ///< Bytes in arrival order, bounded by memory.
  std::string content_type;  ///< Last Content-Type value, trimmed; or empty.
  /// Last Location value, trimmed. With a 202: the task monitor to poll
  /// (DSP0266, "Asynchronous operations"). May stem from a followed redirect.
  std::string location;
};

/// Extra request headers as name and value, sent in order, repeats included.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// The way onto the network. Holds no state: each call is one connection.
///
/// All operations share these arguments:
///  - `url`: the full URL; http and https alone are spoken.
///    Credentials in its user part ("https://user:password@host/") are sent as
///    basic authentication, whatever `auth_type` is.
///  - `headers`: extra request headers.
///  - `timeout_ms`: limit for the whole transfer, milliseconds; 0: none. Only
///    the lookup of a host name can take longer: libcurl waits for the system's
///    resolver.
///  - `username`, `password`, `auth_type`: the type "basic" (exactly) sends
///    them (RFC 7617), any other type does not. All operations but `get` also
///    send none when `username` is empty.
///
/// When a redirect leads to another host, port or scheme, the credentials and
/// the entries "Authorization" and "Cookie" of `headers` are not sent there.
/// All other entries are, "X-Auth-Token" included: a BMC can redirect a session
/// token to any server.
///
/// A status such as 404 or 500 is an answer, returned and not thrown. Up to 30
/// redirects are followed; a POST stays one at a 301, 302, 307 or 308 and
/// becomes a GET at a 303, as does a PUT; a PATCH always stays one. No proxy
/// and no `.netrc` is used, whatever the environment says. (libcurl's TLS
/// library alone heeds SSLKEYLOGFILE.) The certificate is not checked, since
/// BMCs sign their own: use it on a network you trust.
///
/// Requests use HTTP/1.1. A response is rejected when it has a
/// Transfer-Encoding other than "chunked", or when the header and trailer lines
/// of a request exceed 1 MiB, those of redirects included. The exception then
/// has libcurl's reason ("Failed writing received data to disk/application"),
/// and a line in the log states the cause. Recent libcurl versions have a limit
/// of their own, 300 KB of header lines without trailers, with another reason.
/// A compressed body (Content-Encoding) is returned as it was sent.
///
/// @throws std::runtime_error from every operation: the operation's words
///   (e.g. "GET failed: ") and libcurl's reason when no answer arrived;
///   "curl_easy_init failed"; a header name or value that holds CR, LF or NUL,
///   by its name, before anything is sent. The text never holds the URL or the
///   password.
/// @throws std::bad_alloc when memory runs out.
///
/// Requests may run on several threads at once, also on one client. Clients
/// must not be created or destroyed while another thread uses libcurl, unless
/// one client lives around all that: libcurl's process-wide state is counted.
/// libcurl ignores SIGPIPE during a request and then puts back what it found;
/// a program with requests on several threads ignores it itself. No thread is
/// started for a URL with an IP address; to resolve a host name, libcurl starts
/// one for the duration of the request.
class QUORVANE_EXPORT HttpClient {
 public:
  HttpClient();   ///< Starts libcurl's process-wide state (counted).
  ~HttpClient();  ///< Ends it with the last client.
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// GET (RFC 9110, section 9.3.1).
  [[nodiscard]] Response get(const std::string& url, const Headers& headers,
                             long timeout_ms, const std::string& username,
                             const std::string& password,
                             const std::string& auth_type) const;

  /// POST of a body held in memory. `content_type` is sent unless `headers`
  /// name a Content-Type (in any letter case).
  [[nodiscard]] Response post(const std::string& url, const std::string& body,
                              const std::string& content_type,
                              const Headers& headers, long timeout_ms,
                              const std::string& username,
                              const std::string& password,
                              const std::string& auth_type) const;

  /// `post` with the content type "application/json".
  [[nodiscard]] Response post_json(const std::string& url,
                                   const std::string& body,
                                   const Headers& headers, long timeout_ms,
                                   const std::string& username,
                                   const std::string& password,
                                   const std::string& auth_type) const;

  /// PATCH (RFC 5789) of a JSON body.
  /// @throws std::runtime_error "PATCH failed: " and the reason.
  [[nodiscard]] Response patch_json(const std::string& url,
                                    const std::string& body,
                                    const Headers& headers, long timeout_ms,
                                    const std::string& username,
                                    const std::string& password,
                                    const std::string& auth_type) const;

  /// POST of a file as multipart/form-data (RFC 7578), the form of a Redfish
  /// multipart HTTP push update. Streams the file, never holds it.
  ///
  /// @param file_path          A readable regular file.
  /// @param file_part_name     Form field of the file; Redfish: "UpdateFile".
  /// @param update_parameters  JSON for the field "UpdateParameters", up to its
  ///                           first NUL; empty: no such field.
  /// @throws std::runtime_error "Multipart POST failed: " and the reason, an
  ///   unreadable file included.
  [[nodiscard]] Response post_multipart(
      const std::string& url, const std::string& file_path,
      const std::string& file_part_name, const Headers& headers,
      long timeout_ms, const std::string& username, const std::string& password,
      const std::string& auth_type, const std::string& update_parameters) const;

  /// The raw file as request body. Sent as PUT, the form of a Redfish HTTP push
  /// update (HttpPushUri), whatever the name of this operation says. Streams
  /// the file, never holds it. The content type is application/octet-stream
  /// unless `headers` name one.
  ///
  /// @throws std::runtime_error "Cannot open file for binary upload: " and the
  ///   path, before anything is sent or logged, for what is not a readable
  ///   regular file; "Binary file upload failed: " and the reason later.
  [[nodiscard]] Response post_binary_file(
      const std::string& url, const std::string& file_path,
      const Headers& headers, long timeout_ms, const std::string& username,
      const std::string& password, const std::string& auth_type) const;
};

}  // namespace quorvane

#endif  // QUORVANE_HTTP_H_

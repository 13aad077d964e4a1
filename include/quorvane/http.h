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

/// The response to an HTTP request.
class QUORVANE_EXPORT Response {
 public:
  Response() = default;
  Response(const Response&) = default;
  Response& operator=(const Response&) = default;
  Response(Response&&) noexcept = default;
  Response& operator=(Response&&) noexcept = default;
  ~Response();

  long status_code = 0;      ///< RFC 9110, section 15; 0: no response.
  std::string body;          ///< Limited only by memory.
  std::string content_type;  ///< Last Content-Type value, trimmed; or empty.
  /// Last Location value, trimmed; with status 202 the task monitor to poll
  /// (DSP0266, "Asynchronous operations"). May be that of a redirect.
  std::string location;
};

/// Extra request headers: name and value, sent in this order. Names can repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// Sends HTTP requests to a BMC. Stateless: each call opens a connection.
///
/// Arguments of all operations:
///  - `url`: the full URL, with the scheme http or https. Credentials in it
///    ("https://user:password@host/") are sent as basic authentication,
///    whatever `auth_type` is.
///  - `headers`: extra request headers.
///  - `timeout_ms`: limit for the whole transfer, milliseconds; 0: none. Only
///    the lookup of a host name can take longer, because libcurl waits for the
///    resolver of the system.
///  - `username`, `password`, `auth_type`: sent only if the type is exactly
///    "basic" (RFC 7617). All operations except `get` also require a `username`
///    that is not empty.
///
/// A redirect to another host, port or scheme does not send the credentials,
/// nor "Authorization" and "Cookie" of `headers`. It sends all other headers,
/// including "X-Auth-Token": a BMC can redirect a session token to any server.
///
/// A status such as 404 or 500 is a response, and is not thrown. Follows up to
/// 30 redirects. After a 301, 302, 307 or 308, a POST remains a POST; after a
/// 303, a POST or PUT becomes a GET; a PATCH always remains a PATCH. Uses no
/// proxy and no `.netrc`, even if the environment sets one. (Only the TLS
/// library of libcurl reads SSLKEYLOGFILE.) Does not verify certificates,
/// because BMCs have self-signed ones: use it in a trusted network.
///
/// Requests use HTTP/1.1. A response is rejected if it has a Transfer-Encoding
/// other than "chunked", or if its header and trailer lines exceed 1 MiB,
/// including those of redirects. The exception then has the reason of libcurl
/// ("Failed writing received data to disk/application"), and the log states the
/// cause. Recent libcurl versions also limit header lines without trailers to
/// 300 KB, with another reason. A compressed body (Content-Encoding) is not
/// decompressed.
///
/// @throws std::runtime_error from every operation: its prefix (e.g. "GET
///   failed: ") and the reason of libcurl if there is no response;
///   "curl_easy_init failed"; the name of a header that contains CR, LF or NUL,
///   before anything is sent. The text never contains the URL or the password.
/// @throws std::bad_alloc when memory runs out.
///
/// Several threads can send requests at once, also with one client. While
/// another thread uses libcurl, do not create or destroy a client, unless
/// another client exists the whole time: libcurl counts the users of its
/// process-wide state. libcurl ignores SIGPIPE during a request, and then
/// restores the previous handler; a program that sends requests from several
/// threads must ignore SIGPIPE itself. A URL with an IP address needs no
/// thread; to resolve a host name, libcurl starts a thread for the time of the
/// request.
class QUORVANE_EXPORT HttpClient {
 public:
  HttpClient();   ///< Initializes the process-wide state of libcurl (counted).
  ~HttpClient();  ///< Releases it with the last client.
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  /// GET (RFC 9110, section 9.3.1).
  [[nodiscard]] Response get(const std::string& url, const Headers& headers,
                             long timeout_ms, const std::string& username,
                             const std::string& password,
                             const std::string& auth_type) const;

  /// POST of a body in memory. Sends `content_type` unless `headers` contain a
  /// Content-Type (in any letter case).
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

  /// POST of a file as multipart/form-data (RFC 7578): the format of a Redfish
  /// multipart HTTP push update. Streams the file.
  ///
  /// @param file_path          A readable regular file.
  /// @param file_part_name     Form field of the file; Redfish: "UpdateFile".
  /// @param update_parameters  JSON for the field "UpdateParameters", up to the
  ///                           first NUL; empty: no such field.
  /// @throws std::runtime_error "Multipart POST failed: " and the reason, also
  ///   for an unreadable file.
  [[nodiscard]] Response post_multipart(
      const std::string& url, const std::string& file_path,
      const std::string& file_part_name, const Headers& headers,
      long timeout_ms, const std::string& username, const std::string& password,
      const std::string& auth_type, const std::string& update_parameters) const;

  /// Sends the unmodified file as request body. Despite its name, this
  /// operation sends a PUT: the format of a Redfish HTTP push update
  /// (HttpPushUri). Streams the file. The content type is
  /// application/octet-stream unless `headers` contain one.
  ///
  /// @throws std::runtime_error "Cannot open file for binary upload: " and the
  ///   path, before anything is sent or logged, if the path is not a readable
  ///   regular file; later "Binary file upload failed: " and the reason.
  [[nodiscard]] Response post_binary_file(
      const std::string& url, const std::string& file_path,
      const Headers& headers, long timeout_ms, const std::string& username,
      const std::string& password, const std::string& auth_type) const;
};

}  // namespace quorvane

#endif  // QUORVANE_HTTP_H_

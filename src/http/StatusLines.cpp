// The status lines the engine writes after "HTTP/1.1 ", texts exactly as they are sent.
#include <array>
#include <utility>

#include "http/HTTPServerModule.h"

namespace HTTPServerModule {
namespace {

// Each pair holds a code and the exact text sent after "HTTP/1.1 ", which begins with that code.
// The declared count of 42 must match the entries: adding one without raising the count fails to
// compile, and with one fewer entry the last pair becomes code 0 with null text.
constexpr std::array<std::pair<qint32, const char*>, 42> kStatusLines{{
    {100, "100 Continue"},
    {101, "101 Switching Protocols"},
    {200, "200 OK"},
    {201, "201 Created"},
    {202, "202 Accepted"},
    {203, "203 Non-Authoritative Information"},
    {204, "204 No Content"},
    {205, "205 Reset Content"},
    {206, "206 Partial Content"},
    {300, "300 Multiple Choices"},
    {301, "301 Moved Permanently"},
    {302, "302 Found"},
    {303, "303 See Other"},
    {304, "304 Not Modified"},
    {305, "305 Use Proxy"},
    {307, "307 Temporary Redirect"},
    {400, "400 Bad Request"},
    {401, "401 Unauthorized"},
    {402, "402 Payment Required"},
    {403, "403 Forbidden"},
    {404, "404 Not Found"},
    {405, "405 Method Not Allowed"},
    {406, "406 Not Acceptable"},
    {407, "407 Proxy Authentication Required"},
    {408, "408 Request Timeout"},
    {409, "409 Conflict"},
    {410, "410 Gone"},
    {411, "411 Length Required"},
    {412, "412 Precondition Failed"},
    {413, "413 Request Entity Too Large"},
    {414, "414 Request-URI Too Long"},
    {415, "415 Unsupported Media Type"},
    {416, "416 Requested Range Not Satisfiable"},
    {417, "417 Expectation Failed"},
    {418, "418 I'm a teapot"},
    {500, "500 Internal Server Error"},
    {501, "501 Not Implemented"},
    {502, "502 Bad Gateway"},
    {503, "503 Service Unavailable"},
    {504, "504 Gateway Timeout"},
    {505, "505 HTTP Version Not Supported"},
    {509, "509 Bandwidth Limit Exceeded"},
}};

}  // namespace

// A linear scan of the 42 entries: 404 gives "404 Not Found" and 299 gives "299 N/A".
QString statusLine(qint32 code) {
  // The entries are in rising order, but the scan does not rely on that; for a duplicate code, the
  // first entry wins.
  for (const auto& [known, text] : kStatusLines)
    if (known == code) return QString::fromLatin1(text);
  // Any code the table lacks, including zero and negatives: -1 gives "-1 N/A".
  return QString::number(code) + QStringLiteral(" N/A");
}

}  // namespace HTTPServerModule

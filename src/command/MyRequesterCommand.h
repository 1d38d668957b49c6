// The request handler of "/kds.cmd": answers the desktop clients' commands (ping, server
// validation, registration, download and upload of synchronised data) behind the IP range
// filter. One object serves the whole run; it keeps nothing between requests.
#pragma once

#include "http/MyHTTPServerRequestHandler.h"

class MyRequesterCommand : public MyHTTPServerRequestHandler {
 public:
  // Decrypts the request variable "Data", filters, dispatches and prints at most one
  // encrypted reply. Status 200 for every request that passed the filter; a refused one
  // keeps the context's 404 with its "Error 4" reply.
  void HandleRequest(MyHTTPServerRequestContext& context) override;
};

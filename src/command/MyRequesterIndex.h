// The request handler of "/index.html" (and "/"): a fixed page naming the server, with its
// logo inlined as a data URL. Nothing of the request is read.
#pragma once

#include "http/MyHTTPServerRequestHandler.h"

class MyRequesterIndex : public MyHTTPServerRequestHandler {
 public:
  // Prints the twelve lines of the page and sets the status 200.
  void HandleRequest(MyHTTPServerRequestContext& context) override;
};

// The interface of a request handler: the router calls HandleRequest with the request's
// context, and what the handler leaves in StatusCode, Headers and Buffer is the response.
// An exception that leaves HandleRequest becomes a 500 reply.
#pragma once

#include "http/MyHTTPServerRequestContext.h"

class MyHTTPServerRequestHandler {
 public:
  virtual ~MyHTTPServerRequestHandler() = default;
  virtual void HandleRequest(MyHTTPServerRequestContext& context) = 0;
};

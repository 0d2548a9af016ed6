// Keeps a video callback in counting mode for the life of a scope.
#pragma once

#include "delivery/video_callback.h"

namespace quarryflow {

// Construct and destroy only while the graph is stopped. The callback is not
// owned and must outlive the scope.
class CountOnlyScope {
 public:
  explicit CountOnlyScope(DXVideoCallback* callback) : callback(callback) {
    callback->setCountOnly(true);
  }
  CountOnlyScope(const CountOnlyScope&) = delete;
  CountOnlyScope& operator=(const CountOnlyScope&) = delete;
  ~CountOnlyScope() { callback->setCountOnly(false); }

 private:
  DXVideoCallback* callback;
};

}  // namespace quarryflow

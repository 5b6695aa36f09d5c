#pragma once

// VYX_SANITIZED is 1 in a build under a sanitizer, whichever compiler made it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VYX_SANITIZED 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define VYX_SANITIZED 1
 #endif
#endif
#ifndef VYX_SANITIZED
 #define VYX_SANITIZED 0
#endif

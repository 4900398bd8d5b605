#pragma once

namespace orvello {

// True in a build under AddressSanitizer, which reports crashes itself and reserves terabytes
// of address space.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SanitizerBuild = true;
#else
inline constexpr bool SanitizerBuild = false;
#endif
#else
inline constexpr bool SanitizerBuild = false;
#endif

} // namespace orvello

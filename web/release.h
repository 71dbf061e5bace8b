#pragma once

#include <string_view>

// The release this wasm was built as: the build sets it, and the page reports
// it beside its script's own, so that a page running one release's script
// with another's wasm shows.
std::string_view release();

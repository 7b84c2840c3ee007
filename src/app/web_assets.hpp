#pragma once
// The built web interface, embedded by the build (generated source).

#include "platform/shell/assets.hpp"

const shell::AssetTable& marrowvale_web_assets();

// Writes sound-NN.wav for every sound effect and window-icon.png into a folder.
#include <cstdio>
#include <string>

#include "gui/window_icon.h"
#include "platform/files.h"
#include "sfx/sfx.h"
#include "util/png.h"

namespace {

// Reports a failure on stderr and leaves the exit code to the caller; stdout gets only the paths
// that were written.
bool write(const std::string& path, std::span<const std::uint8_t> bytes) {
  orvex::Status s = orvex::platform::replace_file_contents(path, bytes);
  if (!s) {
    std::fprintf(stderr, "sfx_icon_dump: %s: %s\n", path.c_str(), s.error().text().c_str());
    return false;
  }
  std::printf("%s\n", path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Wrong usage exits with 2, while a failure during the work exits with 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: sfx_icon_dump FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  // The folder has to exist before the first write.
  if (orvex::Status s = orvex::platform::make_dirs(folder); !s) {
    std::fprintf(stderr, "sfx_icon_dump: %s: %s\n", folder.c_str(), s.error().text().c_str());
    return 1;
  }
  const orvex::SoundTable& table = orvex::prepare_sounds();
  for (std::size_t id = 0; id < orvex::SOUND_COUNT; ++id) {
    char name[32];
    // The name brings its own slash and pads the id, so id 7 gives "/sound-07.wav".
    std::snprintf(name, sizeof name, "/sound-%02zu.wav", id);
    // The first failed write ends the run, leaving earlier files in place.
    if (!write(folder + name, table[id])) return 1;
  }
  orvex::WindowIcon icon = orvex::make_window_icon();
  auto png = orvex::encode_png(icon.width, icon.height, icon.rgba);
  // Encoding can fail, so the result is checked before it is dereferenced below.
  if (!png) {
    std::fprintf(stderr, "sfx_icon_dump: %s\n", png.error().text().c_str());
    return 1;
  }
  return write(folder + "/window-icon.png", *png) ? 0 : 1;
}

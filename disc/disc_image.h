// Reading and writing image files for pz80-disc: the whole image is read at
// once; a change is written in place, the file's data first and the
// directory last, each followed by a flush to the disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disc/psystem_volume.h"

namespace psys {

// Reads a whole host file. Returns the reason when it cannot, naming path.
std::string ReadHostFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit);

// Reads an image: a regular file of exactly ImageBytes.
std::string ReadImageFile(const std::string& path, std::vector<uint8_t>& image);

// Writes the ranges of change from image into the image file, which must
// still be an image.
std::string WriteImageChange(const std::string& path, const std::vector<uint8_t>& image, const TImageChange& change);

// Writes bytes to a file: a new one (a file that cannot be written whole is
// removed again), or with replace one that may exist already.
std::string WriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes, bool replace);

}  // namespace psys

#pragma once
// The calling interface of the codec plug-in "imageio": its one exported entry
// WxInitDll returns the address of a table of five functions, all with the C
// calling convention. Pictures travel as complete BMP file images in memory
// blocks (image/global_memory.h).
#include <cstdint>

#include "image/global_memory.h"

extern "C" {

// Entry point: the parameter text and the caller's window handle (may be null).
// Returns the table, or null when the plug-in refuses to start.
typedef void* (*WxInitDllProc)(const char* params, void* window);

struct ImageioTable {
  // Non-zero when the last call of this thread failed.
  std::uint16_t (*GetError)(void);
  // What went wrong, zero-terminated; empty after a successful call.
  const char* (*GetDetail)(void);
  // Prints the last failure to the standard error stream (not used by the program).
  void (*ErrorDisplay)(void);
  // Reads a file of one of the plug-in's formats; returns a block with a BMP
  // file image (the caller frees it), or null on failure.
  velmora::MemBlock (*ReadFromFile)(const char* fileName);
  // Writes a BMP file image held in a block to a file whose extension names the
  // format. The block stays the caller's. Options and quality are reserved.
  void (*WriteToFile)(velmora::MemBlock bmpImage, const char* fileName, const char* options,
                      std::int32_t quality);
};

}  // extern "C"

// The Python module velmora: pictures as NumPy arrays read, enhanced and written
// by the same readers, engines and writers as velmora-cli.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "image/conversions.h"
#include "imaging/image_io.h"
#include "support/exception.h"
#include "support/memory_limit.h"
#include "support/parallel.h"
#include "support/string_utils.h"
#include "workflow/batch_methods.h"
#include "workflow/document.h"
#include "workflow/option_values.h"
#include "workflow/regional_edits.h"

namespace py = pybind11;

namespace velmora {
namespace {

// Raised as OSError and MemoryError; everything else the engines raise is a ValueError.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Raised when the image memory reservation fails; the translator turns it into MemoryError.
struct MemoryShort : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs a file operation; its failure becomes a FileError.
template <typename Work>
auto OnFile(Work work) {
  // A stop is caught first and passed on unchanged, so a stopped run is not reported as a file
  // failure; exceptions that are not velmora Exceptions pass through too.
  try {
    return work();
  } catch (const StoppedException&) {
    throw;
  } catch (const Exception& e) {
    throw FileError(e.what());
  }
}

std::string PathOf(const py::object& path) {
  // os.fspath accepts str and path-like objects, so pathlib paths work as well.
  return py::module_::import("os").attr("fspath")(path).cast<std::string>();
}

// Python's str() of a value: numbers reach the option parsers as the CLI's text would.
std::string TextOf(const py::handle& value) { return py::str(value).cast<std::string>(); }

// The progress report of one call: the callback and Ctrl-C are checked with the
// GIL taken, and what either raises stops the run and is raised again at its end.
class PythonProgress {
 public:
  explicit PythonProgress(py::object callback) : callback_(std::move(callback)) {}

  // The lambda captures this, so the PythonProgress must outlive every use of the callable; each
  // caller keeps it on its stack for the whole call.
  Progress Callable() {
    return [this](const std::string& caption, double fraction) { return Report(caption, fraction); };
  }

  // Call with the GIL held.
  void RaiseIfStopped() {
    // Puts the saved Python exception back into the interpreter and throws, so pybind11 raises the
    // callback's own exception, or KeyboardInterrupt, instead of a generic one.
    if (!error_) return;
    error_->restore();
    error_.reset();
    throw py::error_already_set();
  }

 private:
  bool Report(const std::string& caption, double fraction) {
    // Reports arrive while WithoutGil has released the GIL, so it is taken here; once an error is
    // stored, each later report asks for a stop at once without calling Python again.
    py::gil_scoped_acquire gil;
    if (error_) return true;
    try {
      // Runs Python's signal handlers, so Ctrl-C raises KeyboardInterrupt here and becomes the
      // stored error.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      // Negative fractions reach no callback; the callback is called as callback(fraction, step).
      if (!callback_.is_none() && fraction >= 0) {
        // File names in captions need not be UTF-8.
        auto step = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(caption.data(), static_cast<Py_ssize_t>(caption.size()), "replace"));
        callback_(fraction, step);
      }
    } catch (py::error_already_set& e) {
      // The error is kept instead of thrown through the engine, and returning true asks the engine
      // to stop.
      error_ = std::move(e);
      return true;
    }
    return false;
  }

  py::object callback_;
  std::optional<py::error_already_set> error_;
};

// Runs work with the GIL released; a stop from the progress report wins over
// the exception it caused.
template <typename Work>
auto WithoutGil(PythonProgress& progress, Work work) {
  // release lives inside the try block, so unwinding gives the GIL back before the handler runs
  // and RaiseIfStopped can touch Python. A stored error replaces the engine's exception; without
  // one the engine's exception is thrown again.
  try {
    py::gil_scoped_release release;
    return work();
  } catch (...) {
    progress.RaiseIfStopped();
    throw;
  }
}

struct Pixels {
  py::array array;  // C-contiguous
  bool wide = false;
  int width = 0, height = 0;
};

// Checks an H × W × 3 uint8 or uint16 array; copies it only when it is not C-contiguous.
Pixels CheckPixels(const py::object& given, const std::string& name, bool allowWide = true) {
  // The checks run in the order type, shape, dtype, emptiness and size, so each message names the
  // first problem.
  if (!py::isinstance<py::array>(given)) throw py::value_error(name + " must be a numpy array");
  auto array = py::reinterpret_borrow<py::array>(given);
  if (array.ndim() != 3 || array.shape(2) != 3)
    throw py::value_error(name + " must be an H x W x 3 array, not of shape " + TextOf(given.attr("shape")));
  Pixels p;
  // uint16 is accepted only with allowWide; otherwise it fails the uint8 test, and the message
  // leaves out uint16.
  if (py::isinstance<py::array_t<std::uint16_t>>(array) && allowWide)
    p.wide = true;
  else if (!py::isinstance<py::array_t<std::uint8_t>>(array))
    throw py::value_error(name + " must be of dtype uint8" + (allowWide ? " or uint16" : "") + ", not " +
                          TextOf(array.dtype()));
  if (array.shape(0) == 0 || array.shape(1) == 0) throw py::value_error(name + " is empty");
  // Both sizes fit in int, so the casts below are exact.
  if (array.shape(0) > INT32_MAX || array.shape(1) > INT32_MAX) throw py::value_error(name + " is too large");
  p.height = static_cast<int>(array.shape(0));
  p.width = static_cast<int>(array.shape(1));
  // ensure copies into C order only when the strides need it; a contiguous array is used in place.
  p.array = (array.flags() & py::array::c_style) ? array : py::array::ensure(array, py::array::c_style);
  return p;
}

// Call without the GIL: the array is kept alive by the caller and only read.
TIEBitmap BitmapOf(const Pixels& p) {
  // Pixels are 3 bytes, or 6 for uint16: width 4 in uint16 gives 4 × 3 × 2 = 24 bytes per row,
  // copied from the packed array into each scan line.
  TIEBitmap bitmap(p.width, p.height, p.wide ? TIEPixelFormat::ie48RGB : TIEPixelFormat::ie24RGB);
  const auto* from = static_cast<const std::uint8_t*>(p.array.data());
  const std::size_t row = static_cast<std::size_t>(p.width) * 3 * (p.wide ? 2 : 1);
  for (int y = 0; y < p.height; ++y) std::memcpy(bitmap.ScanLine(y), from + row * y, row);
  return bitmap;
}

py::array ArrayOf(const TIEBitmap& bitmap) {
  // 16 bits per channel gives a uint16 array, anything else uint8; three channels are assumed.
  const bool wide = bitmap.BitsPerChannel() == 16;
  const std::size_t row = static_cast<std::size_t>(bitmap.Width()) * 3 * (wide ? 2 : 1);
  const std::vector<py::ssize_t> shape{bitmap.Height(), bitmap.Width(), 3};
  py::array out = wide ? py::array(py::dtype::of<std::uint16_t>(), shape)
                       : py::array(py::dtype::of<std::uint8_t>(), shape);
  auto* to = static_cast<std::uint8_t*>(out.mutable_data());
  for (int y = 0; y < bitmap.Height(); ++y) std::memcpy(to + row * y, bitmap.ScanLine(y), row);
  return out;
}

// ---- read -----------------------------------------------------------------------------

py::array Read(const py::object& path, const py::object& callback) {
  // The path is converted before the GIL is released, since PathOf calls into Python.
  const std::string file = PathOf(path);
  PythonProgress progress(callback);
  TIEBitmap bitmap;
  WithoutGil(progress, [&] {
    ImageParams params;
    OnFile([&] { LoadImageFile(file, bitmap, params, progress.Callable()); });
  });
  // A stop asked for by the callback is raised even when the load came back normally.
  progress.RaiseIfStopped();
  return ArrayOf(bitmap);
}

// ---- enhance --------------------------------------------------------------------------

std::string KeywordOf(std::string_view option) {
  // Turns a CLI option name into a Python keyword: "a-b" becomes "a_b".
  std::string name(option);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

bool InList(MethodParam p, const MethodParam (&list)[4]) {
  for (MethodParam q : list)
    if (q == p) return true;
  return false;
}

// A correction as a dict {"region": 1, "hi": 40, ...} or the CLI's text "1:hi=40,...".
RegionCorrection CorrectionOf(const py::handle& item) {
  // Text goes straight to the CLI's parser.
  if (py::isinstance<py::str>(item)) return ParseRegionCorrection("correct", TextOf(item));
  if (!py::isinstance<py::dict>(item))
    throw py::value_error("correct: each correction is a dict or a text like \"1:hi=40,lo=-20\", not " +
                          TextOf(py::repr(item)));
  auto dict = py::reinterpret_borrow<py::dict>(item);
  if (!dict.contains("region")) throw py::value_error("correct: a correction needs \"region\"");
  std::string text = TextOf(dict["region"]);
  char separator = ':';
  // A dict becomes CLI text, with region first and the other keys in the dict's insertion order:
  // {"region": 1, "hi": 40, "lo": -20} gives "1:hi=40,lo=-20".
  for (auto [key, value] : dict) {
    const std::string name = TextOf(key);
    if (name == "region") continue;
    text += separator + name + "=" + TextOf(value);
    separator = ',';
  }
  return ParseRegionCorrection("correct", text);
}

struct EnhanceRequest {
  int method = 1;
  Method1Params method1;
  RegionalEdits method2;
  int threads = 0;  // every core
  std::optional<Pixels> maskPixels;
  std::string maskPath;
  bool returnMask = false;
  py::object progress = py::none();
};

EnhanceRequest RequestOf(const py::object& method, const py::kwargs& options) {
  EnhanceRequest r;
  // The method is parsed from its str() text and must be 1 or 2.
  r.method = ParseIntOption("method", TextOf(method), 1, 2);
  // Raises UsageError when an option belongs to the other method.
  auto onlyFor = [&r](const std::string& name, int only) {
    if (r.method != only) throw UsageError(name + " applies to method " + std::to_string(only) + " only");
  };
  for (auto [key, value] : options) {
    const std::string name = TextOf(key);
    // high_shift and low_shift name a parameter of each method: the run's own takes the value.
    bool known = false, applied = false;
    int owner = 0;
    // Each definition with this keyword is tried; a parameter missing from kMethod1Params counts
    // as method 2's. known without applied means the name exists only for the other method, which
    // is then named in the error.
    for (const ParamDef& def : kMethodParams) {
      if (KeywordOf(def.option) != name) continue;
      known = true;
      owner = InList(def.id, kMethod1Params) ? 1 : 2;
      if (owner != r.method) continue;
      applied = true;
      // The value goes through str() and is parsed as the CLI's text would be.
      const double v = ParseParamValue(def, name, TextOf(value));
      switch (def.id) {
        case MethodParam::ContrastLimit:
          r.method1.contrastLimit = static_cast<float>(v);
          break;
        case MethodParam::CellWidth:
          r.method1.cellWidth = static_cast<int>(v);
          break;
        case MethodParam::Method1HighShift:
          r.method1.highShiftTenths = static_cast<int>(v);
          break;
        case MethodParam::Method1LowShift:
          r.method1.lowShiftTenths = static_cast<int>(v);
          break;
        case MethodParam::Regions:
          r.method2.params.Regions = static_cast<int>(v);
          break;
        case MethodParam::Distance:
          r.method2.params.Distance = static_cast<int>(v);
          break;
        case MethodParam::Method2HighShift:
          r.method2.params.HiShift = static_cast<int>(v);
          break;
        case MethodParam::Method2LowShift:
          r.method2.params.LoShift = static_cast<int>(v);
          break;
      }
    }
    if (known && !applied) onlyFor(name, owner);
    if (known) continue;
    if (name == "threads") {
      // None keeps 0, one thread per core; any other value must be 1..256.
      if (!value.is_none()) r.threads = ParseIntOption(name, TextOf(value), 1, 256);
    } else if (name == "progress") {
      if (!value.is_none() && !PyCallable_Check(value.ptr()))
        throw py::value_error("progress must be callable");
      // None is stored as well, so progress=None means no callback.
      r.progress = py::reinterpret_borrow<py::object>(value);
    } else if (name == "fit_cell_width") {
      onlyFor(name, 1);
      r.method1.fitCellWidth = py::cast<bool>(value);
    } else if (name == "accept_many_regions") {
      onlyFor(name, 2);
      r.method2.acceptManyColours = py::cast<bool>(value);
    } else if (name == "return_mask") {
      // return_mask=False is accepted with either method; only True needs method 2.
      r.returnMask = py::cast<bool>(value);
      if (r.returnMask) onlyFor(name, 2);
    } else if (name == "mask") {
      onlyFor(name, 2);
      // mask=None is ignored and leaves useStoredMask unset.
      if (value.is_none()) continue;
      // An array mask must be uint8; any other value is taken as a path through os.fspath.
      if (py::isinstance<py::array>(value))
        r.maskPixels = CheckPixels(py::reinterpret_borrow<py::object>(value), "mask", false);
      else
        r.maskPath = PathOf(py::reinterpret_borrow<py::object>(value));
      r.method2.useStoredMask = true;
    } else if (name == "correct") {
      onlyFor(name, 2);
      // A single text or dict is one correction; any other value is iterated as a sequence of
      // corrections, kept in order.
      if (py::isinstance<py::str>(value) || py::isinstance<py::dict>(value)) {
        r.method2.corrections.push_back(CorrectionOf(value));
      } else {
        for (auto item : value) r.method2.corrections.push_back(CorrectionOf(item));
      }
    } else {
      // An option matching none of the above raises ValueError.
      throw py::value_error("unknown option " + name);
    }
  }
  return r;
}

py::object Enhance(const py::object& given, const py::object& method, const py::kwargs& options) {
  const Pixels pixels = CheckPixels(given, "pixels");
  EnhanceRequest r = RequestOf(method, options);
  // Method 2 with uint16 pixels is refused before any memory is reserved.
  if (r.method == 2 && pixels.wide) throw UsageError("method 2 works at 8 bits per channel (uint8 pixels)");
  r.method1.process48Bit = pixels.wide;
  PythonProgress progress(r.progress);
  Document document;
  const EngineOutcome outcome = WithoutGil(progress, [&] {
    const ScopedEngineThreads threads(r.threads);
    // The picture, its result and the method's buffers must fit the memory limit.
    const ImageMemoryRun memory(RunBytesPerPixel(r.method == 1, r.method == 2, pixels.wide));
    try {
      // Reserves 6 bytes per pixel for uint16 (3 channels of 2 bytes) and 3 for uint8; a shortage
      // becomes MemoryShort and so MemoryError.
      ReserveImageMemory(pixels.width, pixels.height, pixels.wide ? 6 : 3);
    } catch (const Exception& e) {
      throw MemoryShort(e.what());
    }
    document.SetSource(BitmapOf(pixels), ImageParams{});
    if (r.method == 1)
      return document.RunMethod1(r.method1, progress.Callable(), nullptr, Document::SourcePixels::HandOver);
    // An array mask is used in preference to a path; a mask file that cannot be read raises
    // OSError through OnFile, and its metadata is dropped.
    if (r.maskPixels) {
      document.SetMaskPicture(BitmapOf(*r.maskPixels));
    } else if (!r.maskPath.empty()) {
      TIEBitmap file;
      ImageParams ignored;
      OnFile([&] { LoadImageFile(r.maskPath, file, ignored); });
      document.SetMaskPicture(file);
    }
    return RunRegionalEdits(document, r.method2, progress.Callable(), Document::SourcePixels::HandOver);
  });
  // A stored Python error is raised before the outcome is checked, so the callback's own exception
  // wins over the generic stop message.
  progress.RaiseIfStopped();
  // A std::runtime_error has no case in this module's translator and reaches Python as
  // RuntimeError.
  if (outcome == RunOutcome::Stopped) throw std::runtime_error("the run was stopped");
  if (outcome == RunOutcome::Refused)
    throw py::value_error(outcome.reason.empty() ? "the image was not processed"
                                                 : ConsoleText(outcome.reason));
  // A done run's reason is a note (a fitted cell width).
  if (!outcome.reason.empty() && PyErr_WarnEx(PyExc_UserWarning, outcome.reason.c_str(), 1) != 0)
    throw py::error_already_set();
  py::array result = ArrayOf(document.Result());
  // Without return_mask the bare array is returned; with it, a tuple whose mask is None when the
  // document has none.
  if (!r.returnMask) return result;
  const TMBitmap* mask = document.Mask();
  if (!mask) return py::make_tuple(result, py::none());
  TIEBitmap picture;
  MBitmapToIEBitmap(*mask, picture);
  return py::make_tuple(result, ArrayOf(picture));
}

// ---- write ----------------------------------------------------------------------------

void Write(const py::object& path, const py::object& given, const py::object& metadataFrom,
           const py::object& quality, const py::object& callback) {
  const std::string file = PathOf(path);
  // The format is checked from the file name before the pixels are checked or any file is read.
  CheckResultFormat(file);
  const Pixels pixels = CheckPixels(given, "pixels");
  SaveResultOptions options;
  // quality=None leaves the options' own JPEG quality.
  if (!quality.is_none()) options.jpegQuality = ParseIntOption("quality", TextOf(quality), 1, 100);
  // An empty source means no metadata is carried.
  const std::string source = metadataFrom.is_none() ? std::string() : PathOf(metadataFrom);
  PythonProgress progress(callback);
  const std::string warning = WithoutGil(progress, [&] {
    ImageParams params;
    if (!source.empty()) {
      TIEBitmap ignored;
      // The source file is loaded only for its parameters; its pixels are discarded.
      OnFile([&] { LoadImageFile(source, ignored, params); });
    }
    const TIEBitmap bitmap = BitmapOf(pixels);
    return OnFile(
        [&] { return SaveImageFile(file, bitmap, ResultParams(params, options, {}), progress.Callable()); });
  });
  progress.RaiseIfStopped();
  // The writer's warning about left-out metadata reaches Python as a UserWarning.
  if (!warning.empty() && PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0)
    throw py::error_already_set();
}

// ---- docstrings -------------------------------------------------------------------------

std::string OptionLines(const MethodParam (&list)[4]) {
  // Builds one docstring line per parameter: four spaces, the keyword, its help and its range.
  std::string out;
  for (MethodParam p : list) {
    const ParamDef& def = ParamDefOf(p);
    out += "    " + KeywordOf(def.option) + ": " + std::string(def.optionHelp) + ", " + OptionRangeText(def) +
           "\n";
  }
  return out;
}

std::string EnhanceDoc() {
  return "enhance(pixels, method=1, **options) -> numpy.ndarray\n\n"
         "Enhances an H x W x 3 picture and returns the result in the same shape and dtype:\n"
         "uint8 runs the 8-bit engines, uint16 the 16-bit ones (method 1 only). The result\n"
         "equals velmora-cli enhance's on the same pixels and options.\n\n"
         "Options of method 1, grid mapping:\n" +
         OptionLines(kMethod1Params) +
         "    fit_cell_width: a picture too small for the cell width is enhanced at the\n"
         "        largest width that fits (a UserWarning says which) instead of failing\n\n"
         "Options of method 2, regional mapping:\n" +
         OptionLines(kMethod2Params) +
         "    mask: region mask (one colour per region) as an H x W x 3 uint8 array or a\n"
         "        file path, used instead of segmenting\n"
         "    accept_many_regions: use a mask with more than 10 colours\n"
         "    correct: region corrections applied in order, a list of dicts\n"
         "        {\"region\": 1, \"hi\": 40, \"lo\": -20, \"percent\": 80, \"channels\": \"rg\"}\n"
         "        or texts \"1:hi=40,lo=-20,percent=80,channels=rg\"; region is the number\n"
         "        the region page shows (0 = smallest), hi and lo -255..255 (default 0),\n"
         "        percent 0..100 (default 100), channels any of r, g, b (default rgb)\n"
         "    return_mask: also return the region mask: (result, mask)\n\n"
         "Options of both:\n"
         "    threads: threads the engine may use, 1..256 (default: one per core)\n"
         "    progress: callable(fraction, step) called as the run goes on; an\n"
         "        exception it raises stops the run and is raised here\n\n"
         "Raises ValueError for a bad array, an unknown option, a value out of range or\n"
         "a picture the method refuses (too small for the cell width), OSError when a\n"
         "mask file cannot be read. The GIL is released while the engine runs.";
}

}  // namespace
}  // namespace velmora

PYBIND11_MODULE(velmora, m) {
  using namespace velmora;
  m.doc() = "Contrast and colour enhancement of photographs with Velmora's engines, readers and writers.";
  // FileError and MemoryShort are caught before Exception and UsageError; an exception matching no
  // clause escapes the lambda, and pybind11 then tries its own translators, so py::value_error and
  // error_already_set keep their meaning.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const FileError& e) {
      PyErr_SetString(PyExc_OSError, ConsoleText(e.what()).c_str());
    } catch (const MemoryShort& e) {
      PyErr_SetString(PyExc_MemoryError, ConsoleText(e.what()).c_str());
    } catch (const Exception& e) {  // UsageError is not one: it is a runtime_error, below
      PyErr_SetString(PyExc_ValueError, ConsoleText(e.what()).c_str());
    } catch (const UsageError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
  m.def("read", &Read, py::arg("path"), py::arg("progress") = py::none(),
        ("read(path, progress=None) -> numpy.ndarray\n\n"
         "Reads a picture as an H x W x 3 array, uint8, or uint16 for a file of 16 bits per\n"
         "channel, upright (the EXIF orientation applied). Reads" +
         ReadableExtensions() +
         "files, by content.\n"
         "progress: callable(fraction, step); an exception it raises stops the read.\n"
         "Raises OSError when the file cannot be read.")
            .c_str());
  // The default method 1 reaches RequestOf as a Python int and is parsed from its str() text.
  m.def("enhance", &Enhance, py::arg("pixels"), py::arg("method") = 1, EnhanceDoc().c_str());
  std::string writable;
  // Each writable extension is appended with a leading space to follow the colon in the docstring.
  for (const std::string& e : WritableExtensions()) writable += " " + e;
  m.def("write", &Write, py::arg("path"), py::arg("pixels"), py::arg("metadata_from") = py::none(),
        py::arg("quality") = py::none(), py::arg("progress") = py::none(),
        ("write(path, pixels, metadata_from=None, quality=None, progress=None) -> None\n\n"
         "Writes an H x W x 3 uint8 or uint16 array; the extension chooses the format:" +
         writable +
         ".\nuint16 stays 16-bit in TIFF, PNG and JPEG XL; the other formats get the high bytes.\n"
         "The file is written beside the target and renamed, so a failed write leaves an\n"
         "existing file as it was.\n"
         "metadata_from: a picture file whose metadata (EXIF, IPTC, XMP, ICC profile,\n"
         "    density, comment) the new file carries, as velmora-cli carries its source's.\n"
         "quality: JPEG quality 1..100 (default: metadata_from's own, else 70).\n"
         "Raises ValueError for a bad array, extension or quality, OSError when a file\n"
         "cannot be read or written; a UserWarning says what metadata was left out.")
            .c_str());
}

#include "jpg/jpegwriter.h"
struct JpegWriter::Codec {};
JpegWriter::JpegWriter() {}
JpegWriter::~JpegWriter() = default;
void JpegWriter::Write(const Bitmap&, const std::string&, int) { throw std::logic_error("not built yet"); }

#include <stdexcept>
#include "imageprocessor/imageprocessor.h"
const Bitmap* ImageProcessor::Prepare(const std::string&, const std::string&, const std::string&) { throw std::logic_error("not built yet"); }
void ImageProcessor::GotPrepared(Prepared&) { throw std::logic_error("not built yet"); }
const Bitmap* ImageProcessor::GetThumb(const std::string&) { throw std::logic_error("not built yet"); }
void ImageProcessor::GotThumb(ThumbCreated&) { throw std::logic_error("not built yet"); }
void ImageProcessor::PrefetchThumb(const std::string&) { throw std::logic_error("not built yet"); }

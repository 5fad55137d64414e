#include "imageprocessor/imageprocessor.h"
#include <QTimer>
#include <stdexcept>
ImageProcessor::ImageProcessor(ThumbReady cb) : thumbReady(std::move(cb)), writer(std::make_unique<JpegWriter>()) {}
ImageProcessor::~ImageProcessor() = default;
bool ImageProcessor::SetTargetSize(int32_t, int32_t) { throw std::logic_error("not built yet"); }
bool ImageProcessor::Save(const std::string&, std::string&) { throw std::logic_error("not built yet"); }
const Bitmap* ImageProcessor::CurrentBitmap() const { return nullptr; }
std::string ImageProcessor::CurrentName() const { return {}; }
bool ImageProcessor::TurnLeft() { throw std::logic_error("not built yet"); }
bool ImageProcessor::TurnRight() { throw std::logic_error("not built yet"); }
bool ImageProcessor::Undo() { throw std::logic_error("not built yet"); }
bool ImageProcessor::UndoAll() { throw std::logic_error("not built yet"); }
bool ImageProcessor::RotateBy(double) { throw std::logic_error("not built yet"); }
const Bitmap* ImageProcessor::Crop(double, double, double, double) { throw std::logic_error("not built yet"); }
std::string ImageProcessor::DateOf(const std::string&) { throw std::logic_error("not built yet"); }
bool ImageProcessor::AutoLevels() { throw std::logic_error("not built yet"); }
bool ImageProcessor::ChangeGamma(double) { throw std::logic_error("not built yet"); }
std::shared_ptr<Transformations> ImageProcessor::TransformationsFor(const std::string&) { throw std::logic_error("not built yet"); }
BitmapPtr ImageProcessor::Render(const std::string&, Transformations&) { throw std::logic_error("not built yet"); }
BitmapPtr ImageProcessor::ApplyTurns(BitmapPtr, const Transformations&) { throw std::logic_error("not built yet"); }
bool ImageProcessor::ModifyCurrent(const std::function<void(Transformations&)>&) { throw std::logic_error("not built yet"); }
Pic* ImageProcessor::Current() const { return nullptr; }

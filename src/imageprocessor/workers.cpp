#include <QTimer>
#include <stdexcept>
#include "imageprocessor/imageprocessor.h"
void ImageProcessor::Start() { throw std::logic_error("not built yet"); }
void ImageProcessor::PostJob(JobPtr) { throw std::logic_error("not built yet"); }
void ImageProcessor::Stop() { }
void ImageProcessor::OnTimer() { throw std::logic_error("not built yet"); }
void ImageProcessor::OnLinkTerminated(const mbox::LinkTerminated&) { throw std::logic_error("not built yet"); }
void WorkerMain(mbox::Tid) { throw std::logic_error("not built yet"); }
Worker::Worker(mbox::Tid o) : owner(std::move(o)) {}
Worker::~Worker() = default;
void Worker::Run() { throw std::logic_error("not built yet"); }
void Worker::OnHaveWork(const HaveWork&) { throw std::logic_error("not built yet"); }

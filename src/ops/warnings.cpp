/*
 * Gathers warning texts under one mutex; the callback from sink feeds add, and take or clear
 * empties the list, so that a full collector accepts texts again.
 */
#include "ops/ops.h"

namespace orvex {

void WarningCollector::add(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (texts_.size() < WARNING_LIMIT) texts_.push_back(text);
}

std::vector<std::string> WarningCollector::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  out.swap(texts_);
  return out;
}

void WarningCollector::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.clear();
}

WarningSink WarningCollector::sink() {
  return [this](const std::string& text) { add(text); };
}

}  // namespace orvex

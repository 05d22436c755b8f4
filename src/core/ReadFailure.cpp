/*
 * ReadFailure builds its "file: reason" text once, at construction; NotReadMessage builds the
 * operator's sentence from the separate parts.
 */
#include "core/ReadFailure.h"

namespace zub6 {

ReadFailure::ReadFailure(std::string file, std::string reason, std::error_code cause)
    : file_(std::move(file)), reason_(std::move(reason)), cause_(cause), text_(file_ + ": " + reason_) {}

std::string NotReadMessage(const ReadFailure& failure) {
    return "Could not read " + failure.File() + " (" + failure.Reason() + ").";
}

}  // namespace zub6

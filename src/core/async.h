#pragma once

#include <exception>
#include <qcoro/qcorotask.h>

namespace tavelo {

// Runs a task that nobody awaits (a click, a timer tick). An error it raises ends up in the
// console's report of uncaught errors; the application keeps running.
void launch(QCoro::Task<void>&& task);

// "Unhandled error: …" on the console.
void reportUncaught(std::exception_ptr error);

} // namespace tavelo

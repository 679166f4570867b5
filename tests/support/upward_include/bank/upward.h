#pragma once
// A bank header that reaches up into a window: the include check must refuse it.
#include "quiz/quiz_window.h"

#include "app/ui/schedules/logic/ChangeSignal.h"

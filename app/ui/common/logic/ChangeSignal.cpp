#include "app/ui/common/logic/ChangeSignal.h"

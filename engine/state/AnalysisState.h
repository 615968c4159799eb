// The whole analysis state: every group's header (engine/state/StateBase.h
// lists them). For the driver, the state dump and the tests; a stage
// includes the headers of the groups it uses.
#pragma once
#include "engine/state/BeatState.h"
#include "engine/state/LayoutState.h"
#include "engine/state/RecordState.h"
#include "engine/state/RulesState.h"
#include "engine/state/SeriesState.h"
#include "engine/state/SignalState.h"
#include "engine/state/Stage1State.h"
#include "engine/state/Stage2State.h"
#include "engine/state/Stage3State.h"
#include "engine/state/Stage4State.h"
#include "engine/state/StateBase.h"

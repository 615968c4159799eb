// The shared core units are compiled twice: into the server (namespace q12)
// and, with Q12_ENGINE_BUILD defined, into the engine library (namespace
// q12e), so neither build's copies can bind to the other's. A class whose
// members differ between the builds is a shared part plus one class per
// build under the same name (TPacientInfo: core/PacientInfo.h with
// core/PacientInfoEngine.h and service/record/PacientInfo.h); differences
// of data or behaviour inside the shared units are marked with Q12_ENGINE.
#pragma once

#if defined(Q12_ENGINE_BUILD)
#define Q12_NS q12e
#define Q12_ENGINE 1
#else
#define Q12_NS q12
#define Q12_ENGINE 0
#endif

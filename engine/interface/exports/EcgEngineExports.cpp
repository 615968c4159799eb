// The entry points of the engine library: the plain export ProcessListECGMS
// that VeluService calls, and the JNI functions of the Java class
// com.qxw.processor.ecg.TEcgEngine. Every other symbol of the library is
// hidden (version script EcgEngine.map).
//
// Host data is copied into the engine on entry and the reply out of it on
// exit; the engine never keeps or frees a host buffer. The processing
// exports take the process-wide lock: the engine keeps one global analysis
// state, so concurrent callers are served one after the other.
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

#include "engine/interface/CallFrame.h"

#define Q12_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace q12e;

JavaVM* javaVm = nullptr;  // kept as the VM passes it; nothing reads it

constexpr jint kVersion = 20220705;

// The bytes of a Java byte array; nullopt for a null reference.
std::optional<std::string> fromJava(JNIEnv* env, jbyteArray array) {
  if (array == nullptr) return std::nullopt;
  const jsize n = env->GetArrayLength(array);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  if (n > 0) env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
  return bytes;
}

// A Java byte array of the reply's bytes; null for an empty reply.
jbyteArray toJava(JNIEnv* env, const std::string& reply) {
  if (reply.empty()) return nullptr;
  const auto n = static_cast<jsize>(reply.size());
  jbyteArray array = env->NewByteArray(n);
  if (array == nullptr) return nullptr;  // the VM has an exception pending
  env->SetByteArrayRegion(array, 0, n, reinterpret_cast<const jbyte*>(reply.data()));
  return array;
}

// The message of the exception being handled; empty when it has none.
std::string failureMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// A processing export: the request's bytes (nullopt for a null array) are
// answered under the lock; the reply goes back as a byte array. The answer
// functions answer their own failures; one that still escapes (running out
// of memory on the way) is answered by `failed` with its message, and the
// empty reply when even that fails.
template <class Answer, class Failed>
jbyteArray processing(JNIEnv* env, jbyteArray array, Answer&& answer, Failed&& failed) {
  std::string reply;
  {
    std::lock_guard<std::mutex> lock(EngineLock());
    try {
      reply = answer(fromJava(env, array));
    } catch (...) {
      try {
        reply = failed(failureMessage());
      } catch (...) {
        reply.clear();
      }
    }
  }
  return toJava(env, reply);
}

void throwJava(JNIEnv* env, const std::string& message) {
  if (env->ExceptionCheck()) return;
  jclass cls = env->FindClass("java/lang/Exception");
  if (cls != nullptr) env->ThrowNew(cls, message.c_str());
}

} // namespace

Q12_EXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  javaVm = vm;
  return JNI_VERSION_1_6;
}

Q12_EXPORT void JNICALL JNI_OnUnload(JavaVM* /*vm*/, void* /*reserved*/) {}

Q12_EXPORT jint JNICALL Java_com_qxw_processor_ecg_TEcgEngine_getVersion(JNIEnv*, jobject) { return kVersion; }

Q12_EXPORT jint JNICALL Java_com_qxw_processor_ecg_TEcgEngine_summ(JNIEnv*, jobject, jint a, jint b) {
  return static_cast<jint>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

Q12_EXPORT void JNICALL Java_com_qxw_processor_ecg_TEcgEngine_Initialize(JNIEnv* env, jobject, jbyteArray settings) {
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(EngineLock());
    try {
      CreateEngine();
      XmlReplyMode = true;
      if (!fromJava(env, settings)) throw std::invalid_argument("no byte array given");
    } catch (...) {
      failure = "Ошибка инициализации, " + failureMessage();
    }
  }
  if (!failure.empty()) throwJava(env, failure);
}

Q12_EXPORT void JNICALL Java_com_qxw_processor_ecg_TEcgEngine_Finalize(JNIEnv* env, jobject) {
  bool failed = false;
  {
    std::lock_guard<std::mutex> lock(EngineLock());
    try {
      FreeEngine();
    } catch (...) {
      failed = true;
    }
  }
  if (failed) throwJava(env, "Ошибка финализации");
}

Q12_EXPORT jbyteArray JNICALL Java_com_qxw_processor_ecg_TEcgEngine_ProcessShortECG(JNIEnv* env, jobject,
                                                                                    jbyteArray item) {
  const auto failed = [](const std::string& message) {
    return ShortECGErrorReply(std::string(kShortFailedPrefix) + message);
  };
  return processing(
      env, item,
      [&failed](const std::optional<std::string>& bytes) {
        return bytes ? ProcessShortItem(*bytes) : failed("no byte array given");
      },
      failed);
}

Q12_EXPORT jbyteArray JNICALL Java_com_qxw_processor_ecg_TEcgEngine_ProcessListECG(JNIEnv* env, jobject,
                                                                                   jbyteArray request) {
  return processing(
      env, request,
      [](const std::optional<std::string>& bytes) {
        // An empty request asks nothing: the empty reply reaches Java as null.
        if (!bytes) return std::string(kListFailed);
        return bytes->empty() ? std::string() : ProcessListRequest(*bytes);
      },
      [](const std::string&) { return std::string(kListFailed); });
}

// (not read, not read, request): the request's byte count is the 32-bit
// little-endian unsigned integer in the four bytes before its first byte.
Q12_EXPORT std::int32_t ProcessListECGMS(std::int32_t /*unused1*/, std::int32_t /*unused2*/,
                                         const std::uint8_t* request) {
  std::lock_guard<std::mutex> lock(EngineLock());
  try {
    if (request == nullptr) return ProcessListRequestToFile({});
    std::uint32_t length = 0;
    std::memcpy(&length, request - 4, sizeof length);
    return ProcessListRequestToFile(std::string_view(reinterpret_cast<const char*>(request), length));
  } catch (...) {
    return -1;
  }
}

/*
 * Registers a machine factory under "dbManager" that builds a script machine whose global
 * dbManager object exposes Master, ContentMaster and ContentAlbumInfo constructors, with set and
 * resultCache3 objects reached through them, all backed by host closures. Each scripted call is
 * logged as a ScriptedCall whose arguments are captured as ScriptedValue. The first queued
 * ScriptedAnswer for its "kind.method" key is then consumed; without one, a fallback runs or
 * undefined is returned. Tests queue answers with Answer, then read Calls or CallTexts. State is
 * shared by the manager and the closures, while the machine holds only a weak reference through a
 * sentinel host object, so teardown clears the machine pointer.
 */
#include "outside/fsk/testsupport/FskScriptedDbManager.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "fsk/FskScript.h"

namespace fsktest {

namespace {

using fsk::Value;
using Words = std::array<int64_t, 4>;

// Build publishes this to scripts as xdb.integerIndex.
constexpr int64_t kIntegerIndex = 64;
// Integral doubles below this magnitude print with one decimal, so 3.0 becomes "3.0"; larger or
// fractional values use %.17g.
constexpr double kIntegralLimit = 1e15;

// Each name becomes a logging method on the Master prototype, answered from the "Master.<name>"
// queue.
const char* const kMasterMethods[] = {
    "open",          "close",         "createIndex",      "deleteIndex",
    "deleteDatabase", "flush",        "addPhoto",         "addPhotoToGroup",
    "deletePhoto",   "createAlbum",   "deleteAlbum",      "updatePhoto",
    "updateAlbumInfo", "compact",     "getRecord",        "getRecordA",
    "search",        "rangeSearch",   "searchGroup",      "searchAlbumInfo",
    "searchPhoto",   "searchPhotoByYearAndMonth", "removePhotoFromGroup", "getLimit",
    "highestPhoto",
};
// Methods of objects made by a set answer, answered from the "set.<name>" queue.
const char* const kSetMethods[] = {"getID", "getRecord", "count", "sort", "or", "and", "unique"};
// Positional field names: the nth constructor argument is stored under the nth name, and arguments
// beyond the list are dropped.
const char* const kContentFields[] = {"date", "folderID", "fileID", "albumID", "misc", "guid"};
const char* const kAlbumFields[] = {"albumDate", "title", "preference"};

// Combines the first two 32-bit words of the value's record, low word first, so a record {5, 1,
// ...} gives 0x100000005; this is the key into names.
uint64_t SerialOf(FskMachine* the, const Value& value) {
  uint32_t record[4];
  fxGetValueRecord(the, &value.Slot(), record);
  return static_cast<uint64_t>(record[0]) | (static_cast<uint64_t>(record[1]) << 32);
}

}  // namespace

struct ScriptedDbManager::State {
  FskMachine* machine = nullptr;
  // FIFO queues keyed "kind.method" for methods and "dbManager.<constructor>" for constructors.
  std::map<std::string, std::deque<ScriptedAnswer>> answers;
  std::vector<ScriptedCall> calls;
  // Labels such as "set#2", keyed by SerialOf.
  std::map<uint64_t, std::string> names;
  // Per-kind counters, so "set#1" and "record#1" can coexist.
  std::map<std::string, int> made;
  // resultCache3 contents keyed by the first four integer arguments, shared by every resultCache3
  // object of this state.
  std::map<Words, Value> cache;
  Value contentMaster;
  Value masterPrototype;
  Value setPrototype;
  Value cachePrototype;

  // Non-objects give an empty name; objects never baptised give "object".
  std::string Name(const Value& value) {
    if (!value.IsObject()) {
      return "";
    }
    auto found = names.find(SerialOf(machine, value));
    return found != names.end() ? found->second : "object";
  }

  void Baptise(const Value& value, const std::string& kind) {
    // The counter is pre-incremented from zero, so the first set is "set#1"; baptising a serial
    // again overwrites its label.
    names[SerialOf(machine, value)] = kind + "#" + std::to_string(++made[kind]);
  }

  // Captures a live value at call time; objects keep only their label, which Text later prints as
  // "[master#1]".
  ScriptedValue Describe(const Value& value) {
    FskSlot slot = value.Slot();
    switch (value.Type()) {
      case kFskNullType:
        return ScriptedValue::Null();
      case kFskBooleanType:
        return ScriptedValue::Boolean(fxToBoolean(machine, &slot));
      case kFskIntegerType:
        return ScriptedValue::Integer(fxToInteger(machine, &slot));
      case kFskNumberType:
        return ScriptedValue::Number(fxToNumber(machine, &slot));
      case kFskStringType:
        return ScriptedValue::String(fsk::ToString(machine, value));
      case kFskObjectType: {
        ScriptedValue object;
        object.type = kFskObjectType;
        object.text = Name(value);
        return object;
      }
      default:
        return ScriptedValue::Undefined();
    }
  }

  void Log(const std::string& receiver, const std::string& method, const std::vector<Value>& arguments) {
    ScriptedCall call;
    call.receiver = receiver;
    call.method = method;
    for (const Value& argument : arguments) {
      call.arguments.push_back(Describe(argument));
    }
    calls.push_back(std::move(call));
  }

  // Each answer is used once; a missing or exhausted queue gives nullopt so the caller falls back.
  std::optional<ScriptedAnswer> Next(const std::string& key) {
    auto found = answers.find(key);
    if (found == answers.end() || found->second.empty()) {
      return std::nullopt;
    }
    ScriptedAnswer answer = std::move(found->second.front());
    found->second.pop_front();
    return answer;
  }

  // Object and undefined answers have no scalar payload and become a default Value.
  Value ToScript(FskMachine* the, const ScriptedValue& value) {
    switch (value.type) {
      case kFskNullType:
        return Value::Null();
      case kFskBooleanType:
        return Value::Boolean(value.boolean);
      case kFskIntegerType:
        return Value::Integer(value.integer);
      case kFskNumberType:
        return Value::Number(value.number);
      case kFskStringType:
        return Value::String(value.text);
      default:
        (void)the;
        return Value();
    }
  }

  Value Apply(FskMachine* the, const ScriptedAnswer& answer) {
    switch (answer.kind) {
      case ScriptedAnswer::Kind::kThrow:
        fsk::Throw(the, kFskError, answer.message);
      case ScriptedAnswer::Kind::kSet: {
        // The new set inherits the logging set methods, so calls on it are recorded too.
        Value set = fsk::NewInstanceOf(the, setPrototype);
        Baptise(set, "set");
        return set;
      }
      case ScriptedAnswer::Kind::kObject: {
        // With contentRecord the object inherits from contentMaster, the ContentMaster prototype;
        // properties go through ToScript, so only scalar values carry over.
        Value object = answer.contentRecord ? fsk::NewInstanceOf(the, contentMaster) : fsk::NewObject(the);
        Baptise(object, answer.contentRecord ? "record" : "object");
        for (const auto& [name, value] : answer.properties) {
          fsk::Set(the, object, name, ToScript(the, value));
        }
        return object;
      }
      default:
        return ToScript(the, answer.value);
    }
  }
};

namespace {

using StatePointer = std::shared_ptr<ScriptedDbManager::State>;
using Fallback = std::function<Value(FskMachine*, const Value&, const std::vector<Value>&)>;

// Missing arguments stay zero, so get(7, 8) and get(7, 8, 0, 0) reach the same entry.
Words WordsOf(FskMachine* the, const std::vector<Value>& arguments) {
  Words words{};
  for (size_t i = 0; i < words.size() && i < arguments.size(); ++i) {
    words[i] = fsk::ToInteger(the, arguments[i]);
  }
  return words;
}

// Logs before looking up an answer, so calls whose answer throws still appear in Calls.
fsk::Closure Method(const StatePointer& state, const std::string& kind, const std::string& method,
                    Fallback fallback = nullptr) {
  return [state, kind, method, fallback](FskMachine* the, const Value& receiver,
                                         const std::vector<Value>& arguments) {
    state->Log(state->Name(receiver), method, arguments);
    if (std::optional<ScriptedAnswer> answer = state->Next(kind + "." + method)) {
      return state->Apply(the, *answer);
    }
    // Without a queued answer or a fallback the method returns a default Value.
    return fallback ? fallback(the, receiver, arguments) : Value();
  };
}

// Every method shares one state and is registered with length 0.
void DefineMethods(FskMachine* the, const StatePointer& state, const Value& prototype, const std::string& kind,
                   const std::vector<std::string>& methods) {
  for (const std::string& method : methods) {
    fsk::Set(the, prototype, method, fsk::NewFunction(the, Method(state, kind, method), 0));
  }
}

// Each cache method consults the "resultCache3.<method>" queue first, so a queued answer replaces
// the map operation entirely.
void DefineCache(FskMachine* the, const StatePointer& state) {
  Value cache = fsk::NewObject(the);
  state->cachePrototype = cache;
  fsk::Set(the, cache, "push",
           fsk::NewFunction(the, Method(state, "resultCache3", "push", [state](FskMachine* machine, const Value&,
                                                                              const std::vector<Value>& arguments) {
                              // push needs the four key words plus the value at index 4; shorter
                              // calls store nothing.
                              if (arguments.size() >= 5) {
                                state->cache[WordsOf(machine, arguments)] = arguments[4];
                              }
                              return Value();
                            }), 5));
  fsk::Set(the, cache, "get",
           fsk::NewFunction(the, Method(state, "resultCache3", "get", [state](FskMachine* machine, const Value&,
                                                                             const std::vector<Value>& arguments) {
                              // Unknown keys give a default Value.
                              auto found = state->cache.find(WordsOf(machine, arguments));
                              return found != state->cache.end() ? found->second : Value();
                            }), 4));
  fsk::Set(the, cache, "free",
           fsk::NewFunction(the, Method(state, "resultCache3", "free", [state](FskMachine* machine, const Value&,
                                                                              const std::vector<Value>& arguments) {
                              state->cache.erase(WordsOf(machine, arguments));
                              return Value();
                            }), 4));
  fsk::Set(the, cache, "freeAll",
           fsk::NewFunction(the, Method(state, "resultCache3", "freeAll", [state](FskMachine*, const Value&,
                                                                                 const std::vector<Value>&) {
                              // Empties the shared map, affecting every master's cache.
                              state->cache.clear();
                              return Value();
                            }), 0));
}

// A record constructor: logs, answers, and keeps its arguments as the
// record's fields.
fsk::Closure RecordConstructor(const StatePointer& state, const std::string& name,
                               std::vector<std::string> fields) {
  // A queued answer replaces the normal result, skipping the naming and field copies.
  return [state, name, fields](FskMachine* the, const Value& instance, const std::vector<Value>& arguments) {
    state->Log("dbManager", "new " + name, arguments);
    if (std::optional<ScriptedAnswer> answer = state->Next("dbManager." + name)) {
      return state->Apply(the, *answer);
    }
    state->Baptise(instance, name);
    for (size_t i = 0; i < fields.size() && i < arguments.size(); ++i) {
      fsk::Set(the, instance, fields[i], arguments[i]);
    }
    return Value();
  };
}

fsk::Closure MasterConstructor(const StatePointer& state) {
  // Each master gets its own cache object, but all of them read and write the one map in State.
  return [state](FskMachine* the, const Value& instance, const std::vector<Value>& arguments) {
    state->Log("dbManager", "new Master", arguments);
    if (std::optional<ScriptedAnswer> answer = state->Next("dbManager.Master")) {
      return state->Apply(the, *answer);
    }
    state->Baptise(instance, "master");
    Value cache = fsk::NewInstanceOf(the, state->cachePrototype);
    // Named without a counter, so every cache logs the same receiver.
    state->names[SerialOf(the, cache)] = "resultCache3";
    fsk::Set(the, instance, "resultCache3", cache);
    return Value();
  };
}

// Forgets the machine when its teardown finalises the sentinel.
void ForgetMachine(void* data) {
  // A weak pointer keeps the sentinel from holding State alive; if the manager is already gone,
  // only the pointer is freed.
  auto* weak = static_cast<std::weak_ptr<ScriptedDbManager::State>*>(data);
  if (StatePointer state = weak->lock()) {
    state->machine = nullptr;
  }
  delete weak;
}

// contentMaster and the prototypes are stored in State before any constructor or answer can need
// them.
void Build(FskMachine* the, const StatePointer& state) {
  fsk::HostBracket bracket(the);
  Value global = fsk::Global(the);
  // The sentinel is stored on the global object so its finaliser runs with machine teardown.
  fxNewHostObject(the, ForgetMachine);
  fxSetHostData(the, fxTop(the), new std::weak_ptr<ScriptedDbManager::State>(state));
  Value sentinel;
  fxPop(the, &sentinel.Slot());
  fsk::Set(the, global, "scriptedSentinel", sentinel);

  Value dbManager = fsk::NewObject(the);
  fsk::Set(the, global, "dbManager", dbManager);

  state->contentMaster = fsk::NewObject(the);
  fsk::Set(the, dbManager, "contentMaster", state->contentMaster);
  Value albumPrototype = fsk::NewObject(the);

  state->masterPrototype = fsk::NewObject(the);
  DefineMethods(the, state, state->masterPrototype, "Master",
                std::vector<std::string>(std::begin(kMasterMethods), std::end(kMasterMethods)));
  state->setPrototype = fsk::NewObject(the);
  DefineMethods(the, state, state->setPrototype, "set",
                std::vector<std::string>(std::begin(kSetMethods), std::end(kSetMethods)));
  DefineCache(the, state);

  // Declared lengths 6 and 3 match the field lists.
  fsk::Set(the, dbManager, "Master", fsk::NewConstructor(the, MasterConstructor(state), 0, state->masterPrototype));
  fsk::Set(the, dbManager, "ContentMaster",
           fsk::NewConstructor(the,
                               RecordConstructor(state, "ContentMaster",
                                                 std::vector<std::string>(std::begin(kContentFields),
                                                                          std::end(kContentFields))),
                               6, state->contentMaster));
  fsk::Set(the, dbManager, "ContentAlbumInfo",
           fsk::NewConstructor(the,
                               RecordConstructor(state, "ContentAlbumInfo",
                                                 std::vector<std::string>(std::begin(kAlbumFields),
                                                                          std::end(kAlbumFields))),
                               3, albumPrototype));

  Value xdb = fsk::NewObject(the);
  fsk::Set(the, xdb, "integerIndex", Value::Integer(kIntegerIndex));
  fsk::Set(the, global, "xdb", xdb);
}

// Examples: 2.0 gives "2.0", 0.5 gives "0.5", and 1e16 gives "10000000000000000".
std::string NumberText(double number) {
  char text[64];
  if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < kIntegralLimit) {
    std::snprintf(text, sizeof text, "%.1f", number);
  } else {
    std::snprintf(text, sizeof text, "%.17g", number);
  }
  return text;
}

}  // namespace

ScriptedValue ScriptedValue::Null() {
  ScriptedValue value;
  value.type = kFskNullType;
  return value;
}

ScriptedValue ScriptedValue::Boolean(bool boolean) {
  ScriptedValue value;
  value.type = kFskBooleanType;
  value.boolean = boolean;
  return value;
}

ScriptedValue ScriptedValue::Integer(int64_t integer) {
  ScriptedValue value;
  value.type = kFskIntegerType;
  value.integer = integer;
  return value;
}

ScriptedValue ScriptedValue::Number(double number) {
  ScriptedValue value;
  value.type = kFskNumberType;
  value.number = number;
  return value;
}

ScriptedValue ScriptedValue::String(std::string text) {
  ScriptedValue value;
  value.type = kFskStringType;
  value.text = std::move(text);
  return value;
}

// Strings are quoted without escaping, and objects show their label in brackets.
std::string ScriptedValue::Text() const {
  switch (type) {
    case kFskNullType:
      return "null";
    case kFskBooleanType:
      return boolean ? "true" : "false";
    case kFskIntegerType:
      return std::to_string(integer);
    case kFskNumberType:
      return NumberText(number);
    case kFskStringType:
      return "\"" + text + "\"";
    case kFskObjectType:
      return "[" + text + "]";
    default:
      return "undefined";
  }
}

// Sets only value; kind keeps its default.
ScriptedAnswer ScriptedAnswer::Return(ScriptedValue value) {
  ScriptedAnswer answer;
  answer.value = std::move(value);
  return answer;
}

ScriptedAnswer ScriptedAnswer::ReturnObject(std::vector<std::pair<std::string, ScriptedValue>> properties,
                                            bool contentRecord) {
  ScriptedAnswer answer;
  answer.kind = Kind::kObject;
  answer.properties = std::move(properties);
  answer.contentRecord = contentRecord;
  return answer;
}

ScriptedAnswer ScriptedAnswer::ReturnSet() {
  ScriptedAnswer answer;
  answer.kind = Kind::kSet;
  return answer;
}

ScriptedAnswer ScriptedAnswer::Throw(std::string message) {
  ScriptedAnswer answer;
  answer.kind = Kind::kThrow;
  answer.message = std::move(message);
  return answer;
}

// Receiver is omitted: search(1, "x").
std::string ScriptedCall::Text() const {
  std::string text = method + "(";
  for (size_t i = 0; i < arguments.size(); ++i) {
    text += (i > 0 ? ", " : "") + arguments[i].Text();
  }
  return text + ")";
}

// The factory holds a weak pointer, so a call after the manager is destroyed returns an error
// instead of touching freed state.
ScriptedDbManager::ScriptedDbManager() : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weak = state_;
  previous_ = FskRegisterMachineFactory("dbManager", [weak](const char* name, FskMachine** out) {
    StatePointer state = weak.lock();
    *out = nullptr;
    if (!state) {
      return static_cast<FskErr>(0x8000);
    }
    FskMachine* machine = fxNewMachine(name);
    state->machine = machine;
    // If Build throws, the half-built machine is deleted and forgotten, and an error is returned
    // with out left null.
    try {
      Build(machine, state);
    } catch (const FskException&) {
      state->machine = nullptr;
      fxDeleteMachine(machine);
      return static_cast<FskErr>(0x8000);
    }
    *out = machine;
    return static_cast<FskErr>(0);
  });
}

// Resets main only if it was started, then puts back the factory that was registered before.
ScriptedDbManager::~ScriptedDbManager() {
  if (FskMainStartCount() > 0) {
    FskMainReset();
  }
  FskRegisterMachineFactory("dbManager", std::move(previous_));
}

// Answers for one key are served in the order they were queued.
void ScriptedDbManager::Answer(const std::string& key, ScriptedAnswer answer) {
  state_->answers[key].push_back(std::move(answer));
}

const std::vector<ScriptedCall>& ScriptedDbManager::Calls() const { return state_->calls; }

std::vector<std::string> ScriptedDbManager::CallTexts() const {
  std::vector<std::string> texts;
  for (const ScriptedCall& call : state_->calls) {
    texts.push_back(call.Text());
  }
  return texts;
}

// Null before the factory runs, after a failed build, or after teardown finalises the sentinel.
FskMachine* ScriptedDbManager::Machine() const { return state_->machine; }

int32_t ScriptedDbManager::RememberedCount() const {
  // Gives 0 when there is no machine.
  return state_->machine != nullptr ? fxRememberedCount(state_->machine) : 0;
}

}  // namespace fsktest

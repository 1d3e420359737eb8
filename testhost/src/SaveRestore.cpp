// The test host's save and restore of a model: what the host object system
// does when it saves an object to a file and loads it again, read from the
// property records' saved flags and carried out through the properties' own
// get and set operations.
#include "testhost/TestHost.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <obk/obk.hpp>
#include <qx/qx.hpp>

namespace {

OBDatabaseClient* engineClient() { return OBDatabaseClient::getInternalClient(); }

// A property the host saves: its record has the saved flag, and the
// engine's client may read it and set it again.
bool isSaved(const OBPropInfo& prop) {
  return prop.isSerializeAccess() && prop.isInternalGetAccess() && prop.isInternalSetAccess();
}

OBInterface* topOf(OBInterface* object) {
  while (object->getUp()) object = object->getUp();
  return object;
}

bool isBelow(const OBInterface* object, const OBInterface* ancestor) {
  for (const OBInterface* at = object; at; at = at->getUp()) {
    if (at == ancestor) return true;
  }
  return false;
}

// One saved object: its class and its saved values in the class's order
// (host arrays; handles in them still name the saved objects).
struct SavedObject {
  OBInterface* original = nullptr;
  std::vector<std::pair<OBPropInfo*, qxArray*>> values;
};

class SavedModel {
 public:
  explicit SavedModel(OBInterface* model) : model_(model) {}
  SavedModel(const SavedModel&) = delete;
  SavedModel& operator=(const SavedModel&) = delete;
  ~SavedModel() {
    for (SavedObject& object : objects_) {
      for (auto& value : object.values) qxDestroyArray(value.second);
    }
    for (OBInterface* made : restored_) {
      if (made) made->releaseReference();
    }
  }

  // Saves the model and every object its saved handles reach.  What a
  // failing save read is given back with this object.
  void save() { save(model_); }

  // Restores every object reached from the model; returns the new model
  // with one reference for the caller.
  OBInterface* restore() {
    restored_.assign(objects_.size(), nullptr);
    try {
      OBInterface* model = restoreObject(0);
      model->getReference();
      return model;
    } catch (...) {
      // A restore that fails leaves no half-made model behind.
      if (restored_[0]) restored_[0]->destroy(engineClient());
      throw;
    }
  }

 private:
  // Whether a handle is saved with the model (else it stays a reference to
  // the object itself).
  bool belongsToSave(OBInterface* object) const {
    OBInterface* top = topOf(object);
    return isBelow(object, model_) || top == object;
  }

  size_t save(OBInterface* object) {
    if (auto found = index_.find(object); found != index_.end()) return found->second;
    const size_t at = objects_.size();
    index_.emplace(object, at);
    objects_.push_back({object, {}});
    // Each value is kept at once (objects_ may grow while it is walked), so
    // that a save that fails gives back what it read.
    for (OBPropInfo* prop : object->getClass()->getProperties()) {
      if (!isSaved(*prop)) continue;
      void* native = object->get(prop, engineClient());
      if (!native) continue;
      qxArray* value = nullptr;
      try {
        value = prop->getDataType(object)->toHost(native);
      } catch (...) {
        object->release(prop, native, engineClient());
        throw;
      }
      object->release(prop, native, engineClient());
      qxSetArrayScope(value, qxSCOPE_PERSISTENT);
      objects_[at].values.emplace_back(prop, value);
      if (!prop->getDataType(object)->isHandleBearing() || !qxIsHandleArray(value)) continue;
      for (size_t i = 0; i < qxGetNumberOfElements(value); ++i) {
        auto* held = static_cast<OBInterface*>(qxGetHandle(value, i));
        if (held && belongsToSave(held)) save(held);
      }
    }
    return at;
  }

  OBInterface* restoreObject(size_t at) {
    if (restored_[at]) return restored_[at];
    const SavedObject& saved = objects_[at];
    OBClass* cls = saved.original->getClass();
    OBInterface* made = cls->createInstance(engineClient(), 0, nullptr, nullptr, 0);
    if (!made) throw std::logic_error(std::string("saveAndRestore: no bare instance of ") + cls->getName());
    restored_[at] = made;
    for (const auto& [prop, value] : saved.values) {
      OBDataType* type = prop->getDataType(made);
      qxArray* given = type->isHandleBearing() && qxIsHandleArray(value) ? restoredHandles(value) : value;
      void* native = nullptr;
      try {
        native = type->fromHost(given);
        made->set(prop, native, engineClient());
      } catch (...) {
        type->release(native);
        if (given != value) qxDestroyArray(given);
        throw;
      }
      type->release(native);
      if (given != value) qxDestroyArray(given);
    }
    return made;
  }

  // The saved handle array with every saved object replaced by its restored
  // one (restored first when it is not yet).
  qxArray* restoredHandles(const qxArray* value) {
    qxArray* mapped = qxCreateHandleArray(qxGetM(value), qxGetN(value));
    qxSetArrayScope(mapped, qxSCOPE_PERSISTENT);
    for (size_t i = 0; i < qxGetNumberOfElements(value); ++i) {
      auto* held = static_cast<OBInterface*>(qxGetHandle(value, i));
      auto found = held ? index_.find(held) : index_.end();
      try {
        qxSetHandle(mapped, i, found == index_.end() ? held : restoreObject(found->second));
      } catch (...) {
        qxDestroyArray(mapped);
        throw;
      }
    }
    return mapped;
  }

  OBInterface* model_;
  std::vector<SavedObject> objects_;
  std::unordered_map<OBInterface*, size_t> index_;
  std::vector<OBInterface*> restored_;
};

}  // namespace

OBInterface* TestHost::saveAndRestore(OBInterface* model) {
  SavedModel saved(model);
  saved.save();
  OBInterface* restored = saved.restore();
  objects_.push_back(restored);
  return restored;
}

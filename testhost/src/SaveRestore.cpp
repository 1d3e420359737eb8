// The test host's save and restore of a model: what the host object system
// does when it saves an object to a file and loads it again, read from the
// property records' saved flags and carried out through the properties' own
// get and set operations.
#include "testhost/TestHost.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

// One saved object: its class and its saved values in the class's order
// (host arrays; handles in them still name the saved objects).
struct SavedObject {
  OBInterface* original = nullptr;
  std::vector<std::pair<OBPropInfo*, qxArray*>> values;
};

// The walks of the save and the restore keep their place on stacks of their
// own, not the thread's: a chain of compartments nests as deep as a read
// admits.  Each visits the objects in the order a recursive walk would.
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
  void save() {
    enterModelTree();
    saveFrom(model_);
  }

  // Restores every object reached from the model; returns the new model
  // with one reference for the caller.
  OBInterface* restore() {
    restored_.assign(objects_.size(), nullptr);
    try {
      OBInterface* model = restoreFrom(0);
      model->getReference();
      return model;
    } catch (...) {
      // A restore that fails leaves no half-made model behind.
      if (restored_[0]) restored_[0]->destroy(engineClient());
      throw;
    }
  }

 private:
  // The objects of the model's host tree, found once through the tree's
  // links.
  void enterModelTree() {
    OBInterface* at = model_;
    while (at) {
      inModelTree_.insert(at);
      if (at->getFirstChild()) {
        at = at->getFirstChild();
        continue;
      }
      while (at != model_ && !at->getRight()) at = at->getUp();
      at = at == model_ ? nullptr : at->getRight();
    }
  }

  // Whether a handle is saved with the model (else it stays a reference to
  // the object itself): an object of the model's tree or of no tree.
  bool belongsToSave(OBInterface* object) const { return inModelTree_.count(object) || !object->getUp(); }

  // One object being saved: its saved properties, the next to read, and,
  // while the handles of the value just read are walked, the next of them.
  struct SaveLevel {
    size_t at;
    std::vector<OBPropInfo*> properties;
    size_t nextProperty = 0;
    const qxArray* handles = nullptr;
    size_t nextHandle = 0;
  };

  // Saves the object, then each object a saved handle holds (in property
  // order, each before the next property is read); an object is saved once.
  void saveFrom(OBInterface* top) {
    std::vector<SaveLevel> levels;
    const auto enter = [&](OBInterface* object) {
      if (index_.count(object)) return;
      const size_t at = objects_.size();
      index_.emplace(object, at);
      objects_.push_back({object, {}});
      levels.push_back({at, object->getClass()->getProperties()});
    };
    enter(top);
    while (!levels.empty()) {
      SaveLevel& level = levels.back();
      if (level.handles) {
        if (level.nextHandle < qxGetNumberOfElements(level.handles)) {
          auto* held = static_cast<OBInterface*>(qxGetHandle(level.handles, level.nextHandle++));
          if (held && belongsToSave(held)) enter(held);
          continue;
        }
        level.handles = nullptr;
      }
      if (level.nextProperty == level.properties.size()) {
        levels.pop_back();
        continue;
      }
      OBPropInfo* prop = level.properties[level.nextProperty++];
      OBInterface* object = objects_[level.at].original;
      if (!isSaved(*prop)) continue;
      // Each value is kept at once (objects_ grows while it is walked), so
      // that a save that fails gives back what it read.
      const qxArray* value = saveValue(object, prop, objects_[level.at]);
      if (value && prop->getDataType(object)->isHandleBearing() && qxIsHandleArray(value)) {
        level.handles = value;
        level.nextHandle = 0;
      }
    }
  }

  // Reads one saved property into the saved object; the value kept, or
  // null when the property reads none.
  static const qxArray* saveValue(OBInterface* object, OBPropInfo* prop, SavedObject& saved) {
    void* native = object->get(prop, engineClient());
    if (!native) return nullptr;
    qxArray* value = nullptr;
    try {
      value = prop->getDataType(object)->toHost(native);
    } catch (...) {
      object->release(prop, native, engineClient());
      throw;
    }
    object->release(prop, native, engineClient());
    qxSetArrayScope(value, qxSCOPE_PERSISTENT);
    saved.values.emplace_back(prop, value);
    return value;
  }

  // One object being restored: the next saved value to set, and, while a
  // handle value is mapped to the restored objects, the new array and the
  // next of its handles.
  struct RestoreLevel {
    size_t at;
    size_t nextValue = 0;
    qxArray* mapped = nullptr;
    size_t nextHandle = 0;
  };

  // Restores the object: made bare, then each saved value set in the
  // class's order, a handle value once the saved objects it holds are
  // restored (each restored when first met, before the value is set).
  OBInterface* restoreFrom(size_t top) {
    std::vector<RestoreLevel> levels;
    const auto enter = [&](size_t at) {
      OBClass* cls = objects_[at].original->getClass();
      OBInterface* made = cls->createInstance(engineClient(), 0, nullptr, nullptr, 0);
      if (!made) throw std::logic_error(std::string("saveAndRestore: no bare instance of ") + cls->getName());
      restored_[at] = made;
      levels.push_back({at});
    };
    try {
      enter(top);
      while (!levels.empty()) {
        RestoreLevel& level = levels.back();
        const SavedObject& saved = objects_[level.at];
        if (level.mapped) {
          const qxArray* value = saved.values[level.nextValue].second;
          if (level.nextHandle < qxGetNumberOfElements(value)) {
            auto* held = static_cast<OBInterface*>(qxGetHandle(value, level.nextHandle));
            auto found = held ? index_.find(held) : index_.end();
            if (found != index_.end() && !restored_[found->second]) {
              enter(found->second);
              continue;
            }
            qxSetHandle(level.mapped, level.nextHandle++, found == index_.end() ? held : restored_[found->second]);
            continue;
          }
          setValue(restored_[level.at], saved.values[level.nextValue].first, level.mapped);
          qxDestroyArray(level.mapped);
          level.mapped = nullptr;
          ++level.nextValue;
          continue;
        }
        if (level.nextValue == saved.values.size()) {
          levels.pop_back();
          continue;
        }
        const auto& [prop, value] = saved.values[level.nextValue];
        if (prop->getDataType(restored_[level.at])->isHandleBearing() && qxIsHandleArray(value)) {
          level.mapped = qxCreateHandleArray(qxGetM(value), qxGetN(value));
          qxSetArrayScope(level.mapped, qxSCOPE_PERSISTENT);
          level.nextHandle = 0;
          continue;
        }
        setValue(restored_[level.at], prop, value);
        ++level.nextValue;
      }
    } catch (...) {
      for (RestoreLevel& level : levels) {
        if (level.mapped) qxDestroyArray(level.mapped);
      }
      throw;
    }
    return restored_[top];
  }

  static void setValue(OBInterface* made, OBPropInfo* prop, const qxArray* given) {
    OBDataType* type = prop->getDataType(made);
    void* native = nullptr;
    try {
      native = type->fromHost(given);
      made->set(prop, native, engineClient());
    } catch (...) {
      type->release(native);
      throw;
    }
    type->release(native);
  }

  OBInterface* model_;
  std::unordered_set<const OBInterface*> inModelTree_;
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

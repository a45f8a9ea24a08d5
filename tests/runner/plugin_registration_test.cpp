// The runner's plug-ins: which register, in which order, and that each answers afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/task.h"
#include "generated_plugin_registrant.h"
#include "tolvek_embedder/client/channel.h"

using tolvek::runUntilComplete;
using tolvek::embed::MethodChannel;
using tolvek::embed::Value;

namespace {

// A registry that records the names it is asked for and hands out registrars on one messenger.
struct _RecordingRegistry {
  // The parent instance has to be the first field, since GObject treats a pointer to this struct
  // as a pointer to its parent.
  GObject parent_instance;
  FlBinaryMessenger* messenger;
  FlTextureRegistrar* textures;
  // This pointer and the next borrow locals of the test. GObject allocates the instance as zeroed
  // memory and runs no C++ constructors, so a vector held by value here would not be constructed.
  std::vector<std::string>* names;
  int* registrarsAlive;
};
G_DECLARE_FINAL_TYPE(RecordingRegistry, recording_registry, RECORDING, REGISTRY, GObject)

FlPluginRegistrar* recordingRegistrarFor(FlPluginRegistry* registry, const gchar* name) {
  auto* self = RECORDING_REGISTRY(registry);
  self->names->push_back(name);
  FlPluginRegistrar* registrar = fl_plugin_registrar_new(nullptr, self->messenger, self->textures);
  ++*self->registrarsAlive;
  // The weak reference does not keep the registrar alive: its callback runs when the registrar is
  // disposed and takes back the increment above, so the count is the number of registrars still
  // held somewhere.
  g_object_weak_ref(G_OBJECT(registrar), [](gpointer alive, GObject*) { --*static_cast<int*>(alive); },
                    self->registrarsAlive);
  return registrar;
}

void recording_registry_iface_init(FlPluginRegistryInterface* iface) {
  iface->get_registrar_for_plugin = recordingRegistrarFor;
}

G_DEFINE_TYPE_WITH_CODE(RecordingRegistry, recording_registry, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(fl_plugin_registry_get_type(),
                                              recording_registry_iface_init))
void recording_registry_class_init(RecordingRegistryClass*) {}
void recording_registry_init(RecordingRegistry*) {}

}  // namespace

TEST(PluginRegistration, AppLinksComeBeforeTheVideoPlayerAndEveryRegistrarIsReleased) {
  FlBinaryMessenger *platform, *app;
  fl_binary_messenger_new_pair(&platform, &app);
  g_autoptr(FlTextureRegistrar) textures = fl_texture_registrar_new();
  std::vector<std::string> names;
  int alive = 0;
  auto* registry = RECORDING_REGISTRY(g_object_new(recording_registry_get_type(), nullptr));
  // A new instance has null fields, and the lookup reads the messenger, the textures and both
  // borrowed pointers, so they are filled in before registration starts.
  registry->messenger = platform;
  registry->textures = textures;
  registry->names = &names;
  registry->registrarsAlive = &alive;

  fl_register_plugins(FL_PLUGIN_REGISTRY(registry));
  EXPECT_EQ(names, (std::vector<std::string>{"TolvekAppLinksPlugin", "TolvekVideoPlayerPlugin"}));
  EXPECT_EQ(alive, 0);  // the plug-ins keep what they need, not the registrars

  // The video player answers on the messenger it was given.
  MethodChannel player(app, "zentor/video_player");
  EXPECT_TRUE(runUntilComplete(player.invoke("init"), 10000).isNull());
  // No player with id 99 was created here, and the position call still completes with 0 instead of
  // throwing.
  EXPECT_EQ(runUntilComplete(player.invoke("position", Value::map({{"id", Value::integer(99)}})), 10000)
                .asInt(),
            0);
  g_object_unref(registry);
  g_object_unref(app);
  g_object_unref(platform);
}

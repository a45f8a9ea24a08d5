// The history of each room of the demo world, one function per room. Each writes its scenes in
// order of time through a Conversation; the world builder calls them after the rooms exist.
#pragma once

#include "demo_world_conversation.h"

namespace tolvek::demo {

// Direct conversations of the demo user with each friend.
void writeDirectWithAna(Conversation& c);
void writeDirectWithBruno(Conversation& c);
void writeDirectWithCarla(Conversation& c);
void writeDirectWithDiego(Conversation& c);

// The studio group: its general channel (the group room), text channels and daily check-ins.
void writeStudioGeneral(Conversation& c, DemoRandom& random);
void writeStudioCode(Conversation& c);
void writeStudioDesign(Conversation& c);
void writeStudioReleases(Conversation& c);
void writeStudioDesktopApp(Conversation& c);

// The hiking group.
void writeTrailsGeneral(Conversation& c, DemoRandom& random);
void writeTrailsRoutes(Conversation& c);
void writeTrailsPhotos(Conversation& c);

}  // namespace tolvek::demo

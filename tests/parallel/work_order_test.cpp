// What a segment worker is given: a work order it keeps as a value, with the
// pass's plan shared read-only. No field of the plan can be written through
// it, by the worker or by the pass once it is settled.

#include <memory>
#include <type_traits>

#include <gtest/gtest.h>

#include "job/conversion_plan.h"
#include "parallel/parallel_video.h"
#include "parallel/segment_encoder.h"

namespace {

// The plan behind a work order and the workers' settings is const.
static_assert(std::is_same_v<decltype(work_order::plan), std::shared_ptr<const conversion_plan>>);
static_assert(std::is_same_v<decltype(parallel_video_settings::plan), settled_plan>);
static_assert(std::is_const_v<std::remove_reference_t<decltype(*std::declval<settled_plan>())>>);
// A value: copied into the worker, nothing of it refers to the pass's state.
static_assert(std::is_copy_constructible_v<work_order>);
static_assert(std::is_copy_assignable_v<work_order>);

TEST(WorkOrder, CopiesShareOneSettledPlan) {
  auto building = std::make_shared<conversion_plan>();
  building->options.keyint = 16;
  building->theora.keyframe_granule_shift = 4;
  const settled_plan plan = std::move(building);
  work_order order;
  order.segment = 3;
  order.first_frame = 48;
  order.last_frame = 63;
  order.plan = plan;
  const work_order copy = order;
  EXPECT_EQ(copy.plan.get(), plan.get());  // the same plan, not a copy of it
  EXPECT_EQ(copy.segment, 3);
  EXPECT_EQ(copy.first_frame, 48);
  EXPECT_EQ(copy.last_frame, 63);
  EXPECT_EQ(copy.plan->theora.keyframe_granule_shift, 4);
  EXPECT_EQ(plan.use_count(), 3);
}

}  // namespace

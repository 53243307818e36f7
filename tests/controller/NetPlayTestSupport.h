#pragma once
// The fixture of the network play tests on the controller tests' course:
// the controller work with its network steps installed, the move records
// and receive statistics fresh, and the level past its first position
// check interval.

#include "ControllerTestSupport.h"

#include "controller/net/ClientMoves.h"
#include "controller/net/NetPlay.h"

class NetPlayFixture : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ControllerNet::InstallNetPlay();
        ControllerNet::ResetMoveStates();
        ControllerNet::ResetMoveReceiveStats();
        Tick(0.5f);
    }
    void TearDown() override
    {
        ControllerNet::RemoveNetPlay();
        ControllerTest::TearDown();
    }
};

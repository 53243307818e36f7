#pragma once
// Where the peer manager meets the travel negotiation objects (the travel
// server of a hosting machine, the travel client of a joining one).

class NetPeerManager;
class NetPeer;

bool HasTravelServer(const NetPeerManager& Manager);
// A greeted client joins the travel server's negotiation.
void TravelServerAddClient(NetPeerManager& Manager, NetPeer* Peer);
// The travel objects' part of releasing a peer.
void ReleaseTravelPeer(NetPeerManager& Manager, NetPeer* Peer);
void DestroyTravelObjects(NetPeerManager& Manager);
